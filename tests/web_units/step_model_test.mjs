// What the step view shows of a trace, without a page: where each key
// leads past the compiler-written steps it hides, the names a step gives
// objects (a variable's part, an object on the heap by where new made it,
// a temporary, an address), and the step's sentence and boxes.

import { test } from "node:test";
import assert from "node:assert/strict";
import { StepModel } from "../../web/src/step/step_model.js";
import { eventName } from "../../web/src/step/events.js";

const objects = [
  { class: "car", fields: [["speed", 3, 4]] }, // 0: main()::c
  { pointer: 104, to: "int *" }, // 1: c.speed's address
  { pointer: 2000, to: "car *" }, // 2: the car made by new
  3, // 3
  { pointer: 600, to: "car *" }, // 4: a temporary on the stack
  { pointer: 0x5000, to: "car *" }, // 5: nothing there is named
];
const main = (line, variables) => ({
  function: "main",
  file: "/lesson/main.cpp",
  line,
  variables,
});
const locals = [
  ["c", 0, 100, null],
  ["p", 1, 96, null],
];
const constructing = (id) => ({
  function: "car::car",
  file: "/lesson/car.h",
  line: 4,
  variables: [["this", id, 90, "constructing"]],
});
const step = (fields) => ({
  event: "step",
  output: 0,
  statics: [],
  ...fields,
});
// main, a compiler-written function main calls, main again, car's
// constructor of new (twice), of a temporary, and main at its end.
const trace = {
  objects: objects.map((value) => JSON.stringify(value)),
  functions: [
    { name: "main", artificial: false },
    { name: "car::car", artificial: false },
    { name: "__cxx_global_var_init", artificial: true },
  ],
  statics: [["counter", 3, 50]],
  stackTop: 1000,
  output: "",
  steps: [
    step({
      function: "main",
      file: "/lesson/main.cpp",
      line: 3,
      depth: 1,
      call: 1,
      frames: [main(3, locals)],
    }),
    step({
      function: "__cxx_global_var_init",
      file: "/lesson/main.cpp",
      line: 1,
      depth: 2,
      call: 2,
      frames: [
        main(4, locals),
        { function: "__cxx_global_var_init", line: 1, variables: [] },
      ],
    }),
    step({
      function: "main",
      file: "/lesson/main.cpp",
      line: 7,
      depth: 1,
      call: 1,
      frames: [main(7, locals)],
    }),
    ...[2, 2].map(() =>
      step({
        function: "car::car",
        file: "/lesson/car.h",
        line: 4,
        depth: 2,
        call: 3,
        frames: [main(7, locals), constructing(2)],
      }),
    ),
    step({
      function: "car::car",
      file: "/lesson/car.h",
      line: 4,
      depth: 2,
      call: 4,
      frames: [main(8, locals), constructing(4)],
    }),
    step({
      function: "main",
      file: "/lesson/main.cpp",
      line: 9,
      depth: 1,
      call: 1,
      frames: [
        main(9, [...locals, ["owned", 2, 92, null], ["lost", 5, 88, null]]),
      ],
      heap: [[2000, 0, null]],
    }),
  ],
};

test("keys lead past the compiler-written steps only while they are hidden", () => {
  const model = new StepModel(trace);
  const at = (index, action) => {
    model.index = index;
    return action();
  };
  const cases = [
    // [shown compiler-written, from, key, to]
    [true, 0, () => model.moved(1), 1],
    [false, 0, () => model.moved(1), 2],
    [false, 2, () => model.moved(-1), 0],
    [false, 6, () => model.moved(1), null],
    [false, 0, () => model.moved(-1), null],
    [true, 0, () => model.over(), 2],
    [true, 3, () => model.over(), 4],
    [true, 3, () => model.out(), 6],
    [true, 6, () => model.out(), null],
  ];
  for (const [shown, from, key, to] of cases) {
    model.showCompilerWritten = shown;
    assert.equal(at(from, key), to, `from step ${from}: ${key}`);
  }
});

test("a step's names, words, sentence and boxes", () => {
  const model = new StepModel(trace);
  model.index = 6;
  const step = trace.steps[6];
  const names = model.namesAt(step);
  assert.equal(names.get(100), "main()::c");
  assert.equal(names.get(104), "main()::c.speed");
  assert.equal(names.get(50), "counter");
  assert.equal(names.get(2000), "the car made by new at main.cpp line 7");
  assert.equal(names.get(2004), "the car made by new at main.cpp line 7.speed");
  const words = (id) => model.describe(model.objects[id], names);
  assert.equal(words(1), "→ main()::c.speed");
  assert.equal(words(2), "→ the car made by new at main.cpp line 7");
  assert.equal(words(4), "→ the temporary car made at main.cpp line 8");
  assert.equal(words(5), "→ an object at 0x5000");
  assert.equal(
    model.sentence("delete owned;", names),
    "step 7 of 7: main.cpp line 9, delete owned;; in main with c = car, p = → main()::c.speed, owned = → the car made by new at main.cpp line 7",
  );
  // Before new made it, the heap's car has only its address for a name.
  model.index = 2;
  assert.equal(model.heapName(2000, objects[0]), "the car at 0x7d0");

  model.index = 4;
  const boxes = model.boxes(model.namesAt(trace.steps[4]));
  assert.deepEqual(
    boxes.map(({ key, frame, current }) => [key, frame, current]),
    [
      ["0 main", true, false],
      ["1 car::car", true, true],
      ["statics", false, false],
    ],
  );
  assert.equal(model.heading("main", 7), "main(), line 7");
  assert.equal(model.path("main", "c"), "main()::c");
  assert.equal(model.path("statics", "counter"), "counter");
  model.index = 1;
  model.showCompilerWritten = false;
  assert.deepEqual(
    model.boxes(new Map()).map(({ key }) => key),
    ["0 main", "statics"],
  );
  assert.equal(model.shows("artificial"), false);
});

// A throw in a setter, the frame it leaves gone at its catch in main,
// where a reference names the exception caught.
test("an exception in flight and caught: its row, its events, its sentences", () => {
  const error = ["the std::invalid_argument in flight", 6, 3000, null];
  const caught = ["the std::invalid_argument caught", 6, 3000, null];
  const setter = {
    function: "account::set_balance",
    file: "/lesson/account.h",
    line: 7,
    variables: [],
  };
  const trace = {
    objects: [...objects, { unreadable: true }, { reference: 3000 }].map(
      (value) => JSON.stringify(value),
    ),
    functions: [],
    statics: [],
    stackTop: 65536,
    steps: [
      step({
        ...setter,
        frames: [main(20, locals), setter],
        depth: 2,
        call: 2,
      }),
      step({
        ...setter,
        event: "throw",
        frames: [main(20, locals), setter],
        depth: 2,
        call: 2,
        exceptions: [error],
      }),
      step({
        function: "main",
        file: "/lesson/main.cpp",
        line: 22,
        frames: [main(22, [...locals, ["e", 7, 88, null]])],
        depth: 1,
        call: 1,
        caught: true,
        exceptions: [caught],
      }),
    ],
  };
  const model = new StepModel(trace);
  assert.deepEqual(
    model.events
      .filter((event) => event.kind)
      .map((event) => [eventName(event), event.step]),
    [
      [
        "the first throw of std::invalid_argument in account::set_balance at account.h line 7",
        1,
      ],
      [
        "the first catch of std::invalid_argument in main at main.cpp line 22",
        2,
      ],
    ],
  );
  model.index = 1;
  assert.match(
    model.sentence("", model.namesAt(trace.steps[1])),
    /; in account::set_balance, throwing a std::invalid_argument$/,
  );
  model.index = 2;
  const names = model.namesAt(trace.steps[2]);
  assert.match(
    model.sentence("", names),
    /; in main, catching the std::invalid_argument, with c = car/,
  );
  const boxes = model.boxes(names);
  assert.deepEqual(
    boxes.map((box) => model.heading(box.title, box.line)),
    ["main(), line 22", "Exceptions"],
  );
  assert.deepEqual(boxes[1].variables, [caught]);
  assert.equal(
    model.describe(model.objects[7], names),
    "→ the std::invalid_argument caught",
  );
});
