// Byte arrays, on any thread or in node.

// The pieces of bytes as one new array, in order.
export function joinBytes(pieces) {
  const joined = new Uint8Array(
    pieces.reduce((total, piece) => total + piece.length, 0),
  );
  let at = 0;
  for (const piece of pieces) {
    joined.set(piece, at);
    at += piece.length;
  }
  return joined;
}
