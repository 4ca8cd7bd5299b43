import { test } from "node:test";
import assert from "node:assert/strict";
import {
  DemoRun,
  ERROR_TAIL,
  RECORD_LIMIT,
  SCREEN_WRITE,
} from "../../web/src/page/demo_run.js";

// A run with fake parts: the terminal keeps what it is given (and never
// says it has taken it in, so the line editor writes the output through as
// it comes), the record what it is given.
function fakeRun({ current = true } = {}) {
  const screen = [];
  const kept = [];
  const ends = [];
  const states = [];
  const terminal = {
    cols: 80,
    write: (data, done) => screen.push({ data, done }),
    onResize: () => ({ dispose() {} }),
  };
  const run = new DemoRun("car_demo", {
    terminal,
    record: {
      write: (fd, bytes) => kept.push([fd, bytes.slice()]),
      end: (sentence) => ends.push(sentence),
    },
    isCurrent: () => current,
    showState: (state, text) => states.push([state, text]),
    stop() {},
    ended() {},
    nextFrame() {},
  });
  // What the screen was given, the line editor's own empty writes left out.
  const shown = () => screen.filter(({ data }) => data.length);
  return { run, shown, kept, ends, states };
}

const bytes = (length, value = 65) => new Uint8Array(length).fill(value);
const total = (pieces) => pieces.reduce((sum, piece) => sum + piece.length, 0);

test("a run keeps the first RECORD_LIMIT bytes of both streams and says where it was cut", () => {
  const cases = [
    // [[fd, length] written in order, bytes kept of fd 1 and of fd 2]
    [
      [
        [1, 10],
        [2, 5],
      ],
      [10, 5],
    ],
    [[[1, RECORD_LIMIT]], [RECORD_LIMIT, 0]],
    [
      [
        [1, RECORD_LIMIT - 3],
        [2, 10],
        [1, 7],
      ],
      [RECORD_LIMIT - 3, 3],
    ],
    [
      [
        [2, RECORD_LIMIT + 1],
        [1, 1],
      ],
      [0, RECORD_LIMIT],
    ],
    [
      [
        [1, 600000],
        [1, 600000],
      ],
      [RECORD_LIMIT, 0],
    ],
  ];
  for (const [writes, [out, err]] of cases) {
    const { run, kept } = fakeRun();
    for (const [fd, length] of writes) run.write(fd, bytes(length, fd));
    const name = JSON.stringify(writes);
    assert.equal(run.stdout.length, out, name);
    assert.equal(run.stderr.length, err, name);
    assert.equal(run.kept, out + err, name);
    // The record is given exactly what is kept, in order, and no more.
    assert.equal(total(kept.map(([, piece]) => piece)), out + err, name);
    const written = writes.reduce((sum, [, length]) => sum + length, 0);
    assert.equal(run.written[1] + run.written[2], written, name);
    assert.equal(run.cut, written > RECORD_LIMIT, name);
    if (!run.cut) assert.equal(run.cutNote(), "", name);
  }
  const { run } = fakeRun();
  run.write(1, bytes(1234567));
  assert.equal(
    run.cutNote(),
    "The page kept the first 1 MB of the 1.2 MB this run wrote; the terminal keeps its last lines.",
  );
});

test("a run keeps the last ERROR_TAIL bytes of standard error however much came before", () => {
  const { run } = fakeRun();
  let all = [];
  const cases = [10, 300, 1, ERROR_TAIL, 2 * ERROR_TAIL + 7, 3];
  for (const [index, length] of cases.entries()) {
    const piece = Uint8Array.from(
      { length },
      (_, at) => (index * 31 + at) % 256,
    );
    run.write(2, piece);
    // Standard output is no part of it.
    run.write(1, bytes(50));
    all = [...all, ...piece];
    assert.deepEqual([...run.errorTail], all.slice(-ERROR_TAIL), `${index}`);
  }
});

test("a run's output reaches the screen in writes of at most SCREEN_WRITE bytes, the last told when taken", () => {
  const cases = [
    // [lengths written, lengths the screen is given]
    [[5], [5]],
    [[SCREEN_WRITE], [SCREEN_WRITE]],
    [[SCREEN_WRITE + 1], [SCREEN_WRITE, 1]],
    // What is pending is joined before it is cut.
    [[3, 4], [7]],
    [
      [SCREEN_WRITE - 1, 2, 2 * SCREEN_WRITE],
      [SCREEN_WRITE, SCREEN_WRITE, SCREEN_WRITE, 1],
    ],
  ];
  for (const [writes, screenWrites] of cases) {
    const { run, shown } = fakeRun();
    const pieces = writes.map((length, index) => bytes(length, 97 + index));
    for (const piece of pieces) run.write(1, piece);
    const done = () => {};
    run.flush(done);
    const name = JSON.stringify(writes);
    assert.deepEqual(
      shown().map(({ data }) => data.length),
      screenWrites,
      name,
    );
    // In order and whole, and only the last write carries `done`.
    const joined = shown().flatMap(({ data }) => [...data]);
    assert.deepEqual(
      joined,
      pieces.flatMap((piece) => [...piece]),
      name,
    );
    assert.deepEqual(
      shown().map((write) => write.done === done),
      screenWrites.map((_, index) => index === screenWrites.length - 1),
      name,
    );
  }
});

test("a run that is not the current one takes no output", () => {
  const { run, kept, shown } = fakeRun({ current: false });
  run.write(1, bytes(10));
  run.flush();
  assert.deepEqual(
    [run.kept, run.written[1], kept.length, shown().length],
    [0, 0, 0, 0],
  );
});

test("Stop ends the program where it runs through the last stopper given, until it is withdrawn", async () => {
  const { run, ends, states } = fakeRun();
  const calls = [];
  const withdrawFirst = run.stopWith(() => calls.push("first"));
  const withdrawSecond = run.stopWith(() => calls.push("second"));
  // The first was replaced: withdrawing it leaves the second in place.
  withdrawFirst();
  run.stopped(true);
  withdrawSecond();
  run.stopped(true);
  assert.deepEqual(calls, ["second"]);
  assert.deepEqual(ends, ["car_demo stopped.", "car_demo stopped."]);
  assert.deepEqual(states.at(-1), ["stopped", "Stopped"]);
});
