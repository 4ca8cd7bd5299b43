// A learner's edit as the data of a share link: its edited files' text and
// a fingerprint of each lesson file it was made against, as deflated JSON in
// base64url. Pure: what reads and writes the page's address is edits.js.

import { editedFiles } from "./store.js";

const SHARE_VERSION = 1;

// FNV-1a of the text's UTF-8 bytes, as eight hex digits: enough to tell one
// lesson text from another, and computed alike in any context.
export function fingerprint(text) {
  let hash = 0x811c9dc5;
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, "0");
}

function toBase64Url(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000)
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary)
    .replace(/\+/g, "-")
    .replace(/\//g, "_")
    .replace(/=+$/, "");
}

function fromBase64Url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error("not base64url");
  const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

// The most a link's data may inflate to: 64 MiB of JSON holds an edit of
// 50 MB of text, its newlines and quotes escaped. Past it the link is
// refused as soon as that much has come out, so that a few hundred kB of
// deflate that would make gigabytes never fill the page's memory.
export const SHARE_LIMIT = 64 * 1024 * 1024;

// How much of the link goes into the inflater at a time: deflate makes at
// most about 1 kB of one byte, so past the limit at most some 8 MB more
// comes out before the reading stops.
const INFLATE_STEP = 8 * 1024;
const TOO_LARGE = "inflates to more than 64 MiB";

// The bytes through a compression stream, and at most `limit` bytes out. The
// input goes in small steps, each once the one before has been read, so the
// stream makes no more than the reader takes. What the writing side rejects
// (data that is not deflate, say) the reading side rejects too.
async function transform(bytes, stream, limit = Infinity) {
  const writer = stream.writable.getWriter();
  const writing = (async () => {
    for (let at = 0; at < bytes.length; at += INFLATE_STEP)
      await writer.write(bytes.subarray(at, at + INFLATE_STEP));
    await writer.close();
  })();
  for (const done of [writing, writer.closed]) done.catch(() => {});
  const reader = stream.readable.getReader();
  const chunks = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) {
      reader.cancel().catch(() => {});
      throw new RangeError(TOO_LARGE);
    }
    chunks.push(value);
  }
  return new Uint8Array(await new Blob(chunks).arrayBuffer());
}

// The share data of an edit, { base, files }.
export async function encodeShare(edit) {
  const data = {
    v: SHARE_VERSION,
    files: Object.fromEntries(
      editedFiles(edit).map((file) => [file, edit.files[file]]),
    ),
    base: Object.fromEntries(
      Object.entries(edit.base).map(([file, text]) => [
        file,
        fingerprint(text),
      ]),
    ),
  };
  const json = new TextEncoder().encode(JSON.stringify(data));
  return toBase64Url(
    await transform(json, new CompressionStream("deflate-raw")),
  );
}

// The share data read back, for a program of `files`: { files, base }, or
// an Error that says why it cannot be read.
export async function decodeShare(text, files) {
  let data;
  try {
    const json = await transform(
      fromBase64Url(text),
      new DecompressionStream("deflate-raw"),
      SHARE_LIMIT,
    );
    data = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(json));
  } catch (error) {
    return new Error(
      error.message === TOO_LARGE ? TOO_LARGE : "not compressed JSON",
    );
  }
  const known = new Set(files);
  const valid =
    data &&
    data.v === SHARE_VERSION &&
    data.files &&
    typeof data.files === "object" &&
    Object.keys(data.files).length > 0 &&
    Object.entries(data.files).every(
      ([file, body]) => known.has(file) && typeof body === "string",
    ) &&
    data.base &&
    typeof data.base === "object";
  return valid ? data : new Error("not the edits of this program");
}

// The lesson's files whose text is not the one the link was made against.
// Only those are named: the link's other names are whatever its maker put
// there, and as many.
export function changedSince(data, lesson) {
  return Object.keys(lesson).filter(
    (file) =>
      file in data.base && fingerprint(lesson[file]) !== data.base[file],
  );
}
