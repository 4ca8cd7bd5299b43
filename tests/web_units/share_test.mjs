// Share-link coding: an edit goes through a link and comes back as it was
// made, and a link that is not one, or not of this program, is told apart.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  changedSince,
  decodeShare,
  encodeShare,
  fingerprint,
} from "../../web/src/edit/share.js";

const files = ["car/car.h", "car/car.cpp", "car/driver.cpp"];
const base = {
  "car/car.h": "class Car {};\n",
  "car/car.cpp": '#include "car.h"\n',
  "car/driver.cpp": "int main() {}\n",
};

test("an edit round-trips: its edited files, and the lesson's fingerprints", async () => {
  for (const text of [
    "int main() { return 1; }\n",
    "// ü, 𝄞 and \u0000\n",
    "x".repeat(200_000),
  ]) {
    const files_ = { ...base, "car/driver.cpp": text };
    const link = await encodeShare({ base, files: files_ });
    assert.match(link, /^[A-Za-z0-9_-]+$/);
    const data = await decodeShare(link, files);
    assert.deepEqual(data.files, { "car/driver.cpp": text });
    assert.deepEqual(
      data.base,
      Object.fromEntries(files.map((file) => [file, fingerprint(base[file])])),
    );
    assert.deepEqual(changedSince(data, base), []);
  }
});

test("a fingerprint is FNV-1a of the UTF-8 bytes, as links made before hold it", () => {
  const cases = [
    ["", "811c9dc5"],
    ["a", "e40c292c"],
    ["foobar", "bf9cf968"],
    ["ü", fingerprintOfBytes([0xc3, 0xbc])],
  ];
  for (const [text, hash] of cases) assert.equal(fingerprint(text), hash, text);
});

// FNV-1a, 32 bits, of the bytes.
function fingerprintOfBytes(bytes) {
  let hash = 0x811c9dc5n;
  for (const byte of bytes)
    hash = ((hash ^ BigInt(byte)) * 0x01000193n) % 2n ** 32n;
  return hash.toString(16).padStart(8, "0");
}

test("a link made against other lesson text names the files that changed", async () => {
  const link = await encodeShare({
    base,
    files: { ...base, "car/car.cpp": "// mine\n" },
  });
  const data = await decodeShare(link, files);
  const now = { ...base, "car/car.h": "class Car { int x; };\n" };
  assert.deepEqual(changedSince(data, now), ["car/car.h"]);
});

// A link that holds these bytes, deflated.
async function linkOfBytes(bytes) {
  const stream = new Blob([new Uint8Array(bytes)])
    .stream()
    .pipeThrough(new CompressionStream("deflate-raw"));
  const deflated = new Uint8Array(await new Response(stream).arrayBuffer());
  return Buffer.from(deflated).toString("base64url");
}

// A link that holds `value` as JSON.
const linkOf = (value) => linkOfBytes(Buffer.from(JSON.stringify(value)));

test("links that cannot be read, or are not this program's edits", async () => {
  const good = await encodeShare({
    base,
    files: { ...base, "car/car.cpp": "// mine\n" },
  });
  const tampered =
    good.slice(0, -4) + (good.endsWith("AAAA") ? "BBBB" : "AAAA");
  const fingerprints = { "car/car.cpp": fingerprint(base["car/car.cpp"]) };
  const cases = [
    ["not base64url", "abc+/=", "not compressed JSON"],
    ["empty", "", "not compressed JSON"],
    ["garbage", "SGVsbG8gd29ybGQ", "not compressed JSON"],
    ["cut short", good.slice(0, good.length >> 1), "not compressed JSON"],
    ["tampered", tampered, "not compressed JSON"],
    [
      "a text that is not UTF-8",
      await linkOfBytes([
        ...Buffer.from('{"v":1,"files":{"car/car.cpp":"'),
        0xff,
        ...Buffer.from('"},"base":{}}'),
      ]),
      "not compressed JSON",
    ],
    [
      "not JSON",
      await linkOfBytes([...Buffer.from("{files")]),
      "not compressed JSON",
    ],
    ["JSON null", await linkOf(null), "not the edits of this program"],
    [
      "another version",
      await linkOf({ v: 2, files: { "car/car.cpp": "x" }, base: fingerprints }),
      "not the edits of this program",
    ],
    [
      "no files",
      await linkOf({ v: 1, files: {}, base: fingerprints }),
      "not the edits of this program",
    ],
    [
      "a file of another program",
      await linkOf({ v: 1, files: { "../etc/passwd": "x" }, base: {} }),
      "not the edits of this program",
    ],
    [
      "a text that is not a string",
      await linkOf({ v: 1, files: { "car/car.cpp": 7 }, base: {} }),
      "not the edits of this program",
    ],
    [
      "no base",
      await linkOf({ v: 1, files: { "car/car.cpp": "x" } }),
      "not the edits of this program",
    ],
  ];
  for (const [what, link, message] of cases) {
    const data = await decodeShare(link, files);
    assert.ok(
      data instanceof Error,
      `${what}: read as ${JSON.stringify(data)}`,
    );
    assert.equal(data.message, message, what);
  }
});
