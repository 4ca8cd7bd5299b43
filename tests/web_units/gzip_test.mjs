// A gzipped file as a host sends it: gzipped, or unpacked already by the
// browser (Content-Encoding: gzip), in chunks of any size, the first as
// short as one byte; each gives the file's plain bytes.

import { test } from "node:test";
import assert from "node:assert/strict";
import { gzipSync } from "node:zlib";
import { unpackedBytes } from "../../web/src/shared/gzip.js";

// `bytes` as a response whose body comes in chunks of `size` bytes.
function response(bytes, size) {
  let at = 0;
  const body = new ReadableStream({
    pull(controller) {
      if (at >= bytes.length) return controller.close();
      controller.enqueue(bytes.subarray(at, (at += size)));
    },
  });
  return new Response(body);
}

test("the plain bytes, whether they came gzipped or not", async () => {
  // A wasm module's start, and one whose first byte is gzip's own.
  const files = [
    new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]),
    new Uint8Array([0x1f, 0x00, 0x8b]),
    new Uint8Array([0x1f]),
    new Uint8Array(0),
    new Uint8Array(100000).map((_, at) => at % 251),
  ];
  for (const plain of files)
    for (const sent of [plain, new Uint8Array(gzipSync(plain))])
      for (const size of [1, 2, 3, 65536]) {
        const label = `${plain.length} bytes sent as ${sent === plain ? "they are" : "gzip"} in chunks of ${size}`;
        assert.deepEqual(
          await unpackedBytes(response(sent, size)),
          plain,
          label,
        );
      }
});

test("a gzipped file cut short is an error", async () => {
  const sent = gzipSync(new Uint8Array(1000).fill(7));
  await assert.rejects(
    unpackedBytes(response(sent.subarray(0, sent.length - 4), 100)),
  );
});
