import { test } from "node:test";
import assert from "node:assert/strict";
import { address, lineNumbers, parseRoute } from "../../web/src/page/routes.js";

const programs = ["car_demo", "phone_demo"];

test("a hash names a lesson, a file, lines, a shared edit or a step", () => {
  const cases = [
    ["", { program: "car_demo", file: null, lines: [] }],
    ["#phone_demo", { program: "phone_demo", file: null, lines: [] }],
    ["#nothing", { program: "car_demo", file: null, lines: [] }],
    [
      "#phone_demo/phone-cpp/L12",
      { program: "phone_demo", file: "phone-cpp", lines: [12] },
    ],
    [
      "#phone_demo/phone-cpp/L3-5",
      { program: "phone_demo", file: "phone-cpp", lines: [3, 4, 5] },
    ],
    // A file id is looked up even where the program is unknown.
    ["#nothing/x-cpp/L2", { program: "car_demo", file: "x-cpp", lines: [2] }],
    ["#phone_demo/edit=AbC-_", { program: "phone_demo", shared: "AbC-_" }],
    ["#phone_demo/edit=", { program: "phone_demo", shared: "" }],
    // A step's name may hold slashes; a share link's data ends at one.
    ["#car_demo/step=main/3/x", { program: "car_demo", step: "main/3/x" }],
    ["#car_demo/edit=ab/cd", { program: "car_demo", shared: "ab" }],
    // Only a known program's link opens an edit or a step.
    ["#other/step=main", { program: "car_demo", file: "step=main", lines: [] }],
    // Percent-encoding is undone; where it is not valid, taken as it is.
    ["#phone%5Fdemo/a%2Db", { program: "phone_demo", file: "a-b", lines: [] }],
    [
      "#car_demo%2Fcar-cpp",
      { program: "car_demo", file: "car-cpp", lines: [] },
    ],
    [
      "#phone_demo/%E0%A4%A",
      { program: "phone_demo", file: "%E0%A4%A", lines: [] },
    ],
    ["#phone%5Fdemo/%E0", { program: "car_demo", file: "%E0", lines: [] }],
  ];
  for (const [hash, route] of cases)
    assert.deepEqual(parseRoute(hash, programs), route, hash);
});

test("an address's last part names lines: one, a range, or two", () => {
  const cases = [
    ["L32", [32]],
    ["L28-31", [28, 29, 30, 31]],
    ["L14,16", [14, 16]],
    ["L16,14", [16, 14]],
    ["L31-28", []],
    ["L7-7", [7]],
    ["32", []],
    ["L", []],
    ["L3-", []],
    ["l3", []],
    ["L3x", []],
    ["", []],
    [undefined, []],
  ];
  for (const [part, numbers] of cases)
    assert.deepEqual(lineNumbers(part), numbers, String(part));
  // A range stops after 1000 lines.
  const long = lineNumbers("L5-100000");
  assert.equal(long.length, 1000);
  assert.deepEqual([long[0], long.at(-1)], [5, 1004]);
});

test("a hash that is not valid percent-encoding is taken as it stands", () => {
  assert.equal(address("a%20b"), "a b");
  assert.equal(address("a%2"), "a%2");
  assert.equal(address("%E0%A4%A"), "%E0%A4%A");
});
