// A gzipped file of the site, as a host may send it: as it is on disk, or
// unpacked on the way (a host that names its encoding, Content-Encoding:
// gzip, which the browser undoes). What starts with gzip's magic bytes,
// 1f 8b, is unpacked; anything else is the file's bytes already.

export const isGzip = (bytes) =>
  bytes.length >= 2 && bytes[0] === 0x1f && bytes[1] === 0x8b;

// `body` (a ReadableStream of bytes) as the file's plain bytes, a stream
// unpacked as it comes where it is gzipped.
export async function unpackedBody(body) {
  const reader = body.getReader();
  const head = [];
  let length = 0;
  let done = false;
  while (length < 2) {
    const next = await reader.read();
    if (next.done) {
      done = true;
      break;
    }
    head.push(next.value);
    length += next.value.length;
  }
  const first = new Uint8Array(Math.min(length, 2));
  let at = 0;
  for (const piece of head)
    for (const byte of piece.subarray(0, first.length - at)) first[at++] = byte;
  const stream = new ReadableStream({
    async pull(controller) {
      if (head.length) return controller.enqueue(head.shift());
      const next = done ? { done } : await reader.read();
      if (next.done) controller.close();
      else controller.enqueue(next.value);
    },
    cancel(reason) {
      return reader.cancel(reason);
    },
  });
  return isGzip(first)
    ? stream.pipeThrough(new DecompressionStream("gzip"))
    : stream;
}

// The plain bytes of `response`'s body.
export async function unpackedBytes(response) {
  const plain = await unpackedBody(response.body);
  return new Uint8Array(await new Response(plain).arrayBuffer());
}
