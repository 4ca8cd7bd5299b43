// A deflate stream of `head`, `mebibytes` MiB of spaces and `tail`, made of
// one flushed block that each MiB after the first repeats, in about 1 kB
// each: what a share link of a few hundred kB can inflate to. The share
// coding's tests, in node and in the browser, both make theirs here.

import zlib from "node:zlib";

export async function deflateBomb(mebibytes, head = "", tail = "") {
  const deflate = zlib.createDeflateRaw({ level: 9 });
  const out = [];
  deflate.on("data", (chunk) => out.push(chunk));
  const piece = (bytes, flush) =>
    new Promise((resolve) => {
      deflate.write(bytes);
      deflate.flush(flush, () => resolve(Buffer.concat(out.splice(0))));
    });
  const spaces = Buffer.alloc(1 << 20, " ");
  const first = await piece(
    Buffer.concat([Buffer.from(head), spaces]),
    zlib.constants.Z_SYNC_FLUSH,
  );
  const next = await piece(spaces, zlib.constants.Z_SYNC_FLUSH);
  if (!(await piece(spaces, zlib.constants.Z_SYNC_FLUSH)).equals(next))
    throw new Error("a flushed MiB of spaces did not repeat its block");
  const end = await piece(Buffer.from(tail), zlib.constants.Z_FINISH);
  return Buffer.concat([first, ...Array(mebibytes - 1).fill(next), end]);
}
