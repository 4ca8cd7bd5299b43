// Objects on the heap, in shapes_demo with the answer of its exercise 3
// (`shape *owned = new triangle(tri);`): traced in node as the page traces
// it, the step after the new holds the object `owned` points at, read as
// its dynamic type and equal to the `tri` it was copied from, and the view
// names it by where new made it; an object no variable names is named the
// same way, as the temporary made there.
//
//   node heap_test.mjs MANIFEST NODE_MODULES ANSWERS_JSON WORK

import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { traceDemo } from "../../web/node/trace_node.mjs";
import {
  constructions,
  heapName,
  madeAt,
} from "../../web/src/step/step_model.js";
import { answerManifest } from "./answers.mjs";

const [manifestPath, modules, answers, work] = process.argv.slice(2);

test("a triangle made by new, on the heap", async () => {
  const copy = answerManifest(
    manifestPath,
    "shapes_demo",
    "3-delete-through-a-shape",
    path.join(work, "heap"),
    answers,
  );
  const main = readFileSync(
    path.join(path.dirname(copy), "source", "shapes", "main.cpp"),
    "utf8",
  ).split("\n");
  const line = main.findIndex((text) => text.includes("new triangle")) + 1;
  assert.ok(line > 0, "the answer's main.cpp makes no triangle by new");
  const { trace } = await traceDemo(copy, modules, "shapes_demo");
  const objects = trace.objects.map((text) => JSON.parse(text));
  const at = trace.steps.findIndex(
    (step) =>
      step.function === "main" &&
      step.frames[0].variables.some(
        ([name, id, , mark]) =>
          name === "owned" && !mark && objects[id].pointer,
      ),
  );
  assert.ok(at > 0, "owned never points anywhere");
  const step = trace.steps[at];
  const variable = (name) =>
    step.frames[0].variables.find((each) => each[0] === name);
  const address = objects[variable("owned")[1]].pointer;
  assert.ok(address >= trace.stackTop, "owned points into the stack");
  const found = (step.heap ?? []).find(([where]) => where === address);
  assert.ok(found, `the step holds no heap object at ${address}`);
  const value = objects[found[1]];
  assert.equal(value.class, "triangle");
  assert.equal(value.dynamic, "triangle");
  assert.deepEqual(value, objects[variable("tri")[1]]);
  assert.equal(
    heapName(constructions(trace, objects), address, value, at),
    `the triangle made by new at main.cpp line ${line}`,
  );
  // The heap holds nothing before the new, and the triangle from the
  // first step of its constructor, marked as under construction.
  const built = trace.steps.findIndex((each) => each.heap?.length);
  assert.equal(
    trace.steps[built].function,
    "triangle::triangle(const triangle &)",
  );
  assert.deepEqual(
    trace.steps[built].heap.map(([where, , mark]) => [where, mark]),
    [[address, "constructing"]],
  );
  assert.equal(found[2], null);
});

test("a temporary named by where it was made", async () => {
  const { trace } = await traceDemo(manifestPath, modules, "shapes_demo");
  const objects = trace.objects.map((text) => JSON.parse(text));
  const made = constructions(trace, objects);
  // main.cpp line 21 makes the triangle from temporaries, the first of
  // them vertex("left v", 0, 0, 0): the first vertex constructed there.
  const first = trace.steps.findIndex(
    (step) =>
      step.function === "vertex::vertex(std::string, int, int, int)" &&
      step.frames.length === 2 &&
      step.frames[0].line === 21,
  );
  assert.ok(first > 0, "no vertex is made at main.cpp line 21");
  const self = trace.steps[first].frames[1].variables.find(
    ([name]) => name === "this",
  );
  const address = objects[self[1]].pointer;
  const named = trace.steps[first].frames[0].variables.some(
    ([, , where]) => where === address,
  );
  assert.equal(named, false, "the temporary has a variable");
  assert.deepEqual(madeAt(made, address, first), {
    step: first,
    owner: "vertex",
    file: "main.cpp",
    line: 21,
  });
  assert.equal(madeAt(made, address, first - 1), null);
});
