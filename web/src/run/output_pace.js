// The pace at which a program's output goes to the page's terminal
// (program_run.js passes it on): a slice at a time, and no more between two
// frames than the frames' pace allows, so that a program that writes
// without end leaves the page its turns for keys, clicks and painting.
//
// What the terminal is given between two frames: from FRAME_BYTES.least
// (half a megabyte a second at sixty frames a second) up to .most (about
// six), a quarter more after a frame on time (FRAME_ON_TIME ms after the
// last) and half as much after a late one (FRAME_LATE). Text without line
// ends (past UNENDED_LINE bytes of it) costs the terminal's screen-reader
// mode far more, so it goes at the least pace.

import { FROM_PROGRAM } from "../shared/protocols.js";

export const FRAME_BYTES = { least: 8 * 1024, most: 96 * 1024 };
// A slice, each acknowledged on its own once the terminal has it.
export const SLICE_BYTES = 16 * 1024;
export const UNENDED_LINE = 4096;
export const FRAME_ON_TIME = 18;
export const FRAME_LATE = 25;

// One run's pace, from `now` (performance.now()'s milliseconds). `budget`
// is what may still be passed on before the next frame.
export class OutputPace {
  constructor(now) {
    this.frameBytes = FRAME_BYTES.least;
    this.budget = this.frameBytes;
    this.lastFrame = now;
    // Bytes since the last line end.
    this.sinceLineEnd = 0;
  }

  // The next slice: the writes at the head of `queue` (the program Worker's
  // messages, in order), taken off it, up to SLICE_BYTES or what is left of
  // the budget and at least one, grouped by file descriptor as
  // [{fd, pieces}] in their order; with the bytes and messages it holds,
  // which it spends of the budget.
  slice(queue) {
    let bytes = 0;
    let messages = 0;
    const groups = [];
    const limit = Math.min(this.budget, SLICE_BYTES);
    while (
      queue[0]?.type === FROM_PROGRAM.WRITE &&
      (bytes === 0 || bytes < limit)
    ) {
      const { fd } = queue[0];
      const pieces = [];
      while (
        queue[0]?.type === FROM_PROGRAM.WRITE &&
        queue[0].fd === fd &&
        (bytes === 0 || bytes < limit)
      ) {
        const piece = queue.shift().bytes;
        const lineEnd = piece.lastIndexOf(10);
        this.sinceLineEnd =
          lineEnd < 0
            ? this.sinceLineEnd + piece.length
            : piece.length - 1 - lineEnd;
        pieces.push(piece);
        bytes += piece.length;
        messages++;
      }
      groups.push({ fd, pieces });
    }
    this.budget -= bytes;
    return { groups, bytes, messages };
  }

  // A frame the output waited for came at `now`, asked for at `asked`: the
  // gap since the frame before says whether the page kept up, and the
  // budget is a frame's again.
  frame(asked, now) {
    // A frame asked for long after the last one says nothing of it.
    if (asked - this.lastFrame > FRAME_LATE) this.lastFrame = asked;
    const gap = now - this.lastFrame;
    this.lastFrame = now;
    if (this.sinceLineEnd > UNENDED_LINE) this.frameBytes = FRAME_BYTES.least;
    else if (gap < FRAME_ON_TIME)
      this.frameBytes = Math.min(
        FRAME_BYTES.most,
        Math.round(this.frameBytes * 1.25),
      );
    else if (gap > FRAME_LATE)
      this.frameBytes = Math.max(
        FRAME_BYTES.least,
        Math.round(this.frameBytes / 2),
      );
    this.budget = this.frameBytes;
  }
}
