// The pace of a program's output to the terminal: what one slice takes off
// the Worker's messages, and how a frame's gap sets the next frame's bytes.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  FRAME_BYTES,
  FRAME_LATE,
  OutputPace,
  SLICE_BYTES,
  UNENDED_LINE,
} from "../../web/src/run/output_pace.js";
import { FROM_PROGRAM } from "../../web/src/shared/protocols.js";

const write = (fd, length, fill = 0x61) => ({
  type: FROM_PROGRAM.WRITE,
  fd,
  bytes: new Uint8Array(length).fill(fill),
});
const lengths = (groups) =>
  groups.map(({ fd, pieces }) => [fd, pieces.map(({ length }) => length)]);

test("a slice takes the writes ahead of a read, grouped by fd in their order", () => {
  const pace = new OutputPace(0);
  const read = { type: FROM_PROGRAM.READ, capacity: 10 };
  const queue = [write(1, 3), write(1, 4), write(2, 5), write(1, 6), read];
  const { groups, bytes, messages } = pace.slice(queue);
  assert.deepEqual(lengths(groups), [
    [1, [3, 4]],
    [2, [5]],
    [1, [6]],
  ]);
  assert.equal(bytes, 18);
  assert.equal(messages, 4);
  assert.deepEqual(queue, [read]);
  assert.equal(pace.budget, FRAME_BYTES.least - 18);
});

test("a slice stops at its limit, but takes one write however large", () => {
  const cases = [
    // [budget, the writes' lengths, how many the slice takes]
    [FRAME_BYTES.most, [SLICE_BYTES - 1, 1, 1], 2],
    [FRAME_BYTES.most, [SLICE_BYTES, 1], 1],
    [100, [60, 60, 60], 2],
    [100, [5 * SLICE_BYTES, 1], 1],
  ];
  for (const [budget, sizes, taken] of cases) {
    const pace = new OutputPace(0);
    pace.budget = budget;
    const queue = sizes.map((size) => write(1, size));
    const { messages, bytes } = pace.slice(queue);
    assert.equal(messages, taken, `${budget}: ${sizes}`);
    assert.equal(queue.length, sizes.length - taken);
    assert.equal(pace.budget, budget - bytes);
  }
});

test("a frame's gap sets the next frame's bytes, between least and most", () => {
  const grown = Math.round(FRAME_BYTES.least * 1.25);
  const cases = [
    // [bytes a frame before, the frame's gap, bytes after]
    [FRAME_BYTES.least, 16, grown],
    [FRAME_BYTES.most, 16, FRAME_BYTES.most],
    [FRAME_BYTES.least * 4, 20, FRAME_BYTES.least * 4],
    [FRAME_BYTES.least * 4, 40, FRAME_BYTES.least * 2],
    [FRAME_BYTES.least, 40, FRAME_BYTES.least],
  ];
  for (const [before, gap, after] of cases) {
    const pace = new OutputPace(1000);
    pace.frameBytes = before;
    pace.budget = 0;
    pace.frame(1000, 1000 + gap);
    assert.equal(pace.frameBytes, after, `${before} after ${gap} ms`);
    assert.equal(pace.budget, after);
    assert.equal(pace.lastFrame, 1000 + gap);
  }
});

test("a frame asked for long after the last is timed from when it was asked", () => {
  const pace = new OutputPace(0);
  pace.frameBytes = FRAME_BYTES.least * 4;
  pace.frame(FRAME_LATE + 500, FRAME_LATE + 510);
  assert.equal(pace.frameBytes, FRAME_BYTES.least * 5);
});

test("a long text without a line end goes at the least pace", () => {
  const pace = new OutputPace(0);
  pace.frameBytes = FRAME_BYTES.most;
  pace.budget = FRAME_BYTES.most;
  const newline = write(1, 10);
  newline.bytes[2] = 10;
  pace.slice([newline, write(1, UNENDED_LINE)]);
  assert.equal(pace.sinceLineEnd, 7 + UNENDED_LINE);
  pace.frame(0, 10);
  assert.equal(pace.frameBytes, FRAME_BYTES.least);
  // A line end in the last write starts the count again.
  newline.bytes[9] = 10;
  pace.slice([newline]);
  assert.equal(pace.sinceLineEnd, 0);
  pace.frame(10, 20);
  assert.equal(pace.frameBytes, Math.round(FRAME_BYTES.least * 1.25));
});
