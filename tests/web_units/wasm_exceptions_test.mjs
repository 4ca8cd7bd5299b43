// The modules of exception_modules.mjs, one a form of each
// exception-handling instruction: each body is walked an instruction at a
// time, and given Run my version's stop points and the step view's calls,
// it still validates and runs, every exception caught, with the calls
// made. Node 20 has no try_table, so those run in the browsers
// (step_run_test.cjs).

import { test } from "node:test";
import assert from "node:assert/strict";
import { CASES, expected, runCases } from "./exception_modules.mjs";

const results = await runCases(
  CASES,
  new URL("../../web/src/", import.meta.url),
);

for (const result of results)
  test(`${result.name}: read, and rewritten it runs`, (t) => {
    const { walked, calls } = expected(result.name, result.landed);
    assert.deepEqual(result.walked, walked);
    if (result.name.startsWith("try_table") && !result.validates)
      return t.skip("this engine has no try_table");
    assert.ok(result.validates);
    assert.ok(result.stopPointPut, "a stop point is put in");
    assert.deepEqual(result.rewrittenValidate, [true, true]);
    assert.deepEqual(result.calls, calls);
  });
