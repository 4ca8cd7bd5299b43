// A tar archive (ustar, as the compiler package's llvm-resources.tar is)
// with some regular files put in: each replaces the entry of its name, or is
// added at the end of the archive, its header a copy of another regular
// file's of the same folder (its owner, mode and time) but for its name and
// size. Every other entry is kept byte for byte.

const BLOCK = 512;
const text = (header, start, length) => {
  const field = header.subarray(start, start + length);
  const end = field.indexOf(0);
  return new TextDecoder().decode(end < 0 ? field : field.subarray(0, end));
};
const entryName = (header) => {
  const prefix = text(header, 345, 155);
  const name = text(header, 0, 100);
  return prefix ? `${prefix}/${name}` : name;
};

function headerFor(template, name, size) {
  const header = new Uint8Array(template);
  const encoded = new TextEncoder().encode(name);
  if (encoded.length > 100) throw new Error(`${name}: too long a name for tar`);
  header.fill(0, 0, 100);
  header.set(encoded, 0);
  header.fill(0, 345, 500); // no prefix
  const sizeField = size.toString(8).padStart(11, "0");
  header.set(new TextEncoder().encode(`${sizeField}\0`), 124);
  header.fill(0x20, 148, 156);
  const sum = header.reduce((total, byte) => total + byte, 0);
  header.set(new TextEncoder().encode(`${sum.toString(8).padStart(6, "0")}\0 `), 148);
  return header;
}

export function withFiles(tar, files) {
  const pending = new Map(Object.entries(files));
  const parts = [];
  const templates = new Map();
  let at = 0;
  while (at + BLOCK <= tar.length) {
    const header = tar.subarray(at, at + BLOCK);
    if (header.every((byte) => byte === 0)) break;
    const size = parseInt(text(header, 124, 12).trim() || "0", 8);
    const next = at + BLOCK + Math.ceil(size / BLOCK) * BLOCK;
    const name = entryName(header);
    const regular = header[156] === 0x30 || header[156] === 0;
    if (regular) {
      const folder = name.slice(0, name.lastIndexOf("/") + 1);
      if (!templates.has(folder)) templates.set(folder, header);
    }
    if (regular && pending.has(name)) {
      parts.push(headerFor(header, name, pending.get(name).length));
      parts.push(padded(pending.get(name)));
      pending.delete(name);
    } else {
      parts.push(tar.subarray(at, next));
    }
    at = next;
  }
  for (const [name, bytes] of pending) {
    const template = templates.get(name.slice(0, name.lastIndexOf("/") + 1));
    if (!template) throw new Error(`${name}: no file of its folder in the archive`);
    parts.push(headerFor(template, name, bytes.length), padded(bytes));
  }
  parts.push(new Uint8Array(2 * BLOCK));
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let offset = 0;
  for (const part of parts) {
    out.set(part, offset);
    offset += part.length;
  }
  return out;
}

function padded(bytes) {
  const out = new Uint8Array(Math.ceil(bytes.length / BLOCK) * BLOCK);
  out.set(bytes);
  return out;
}
