// Share-link coding: an edit goes through a link and comes back as it was
// made, and a link that is not one, or not of this program, is told apart.
import { test } from "node:test";
import assert from "node:assert/strict";
import zlib from "node:zlib";
import {
  SHARE_LIMIT,
  changedSince,
  decodeShare,
  encodeShare,
  fingerprint,
} from "../../web/src/edit/share.js";
import { deflateBomb } from "./deflate_bomb.mjs";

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

// The link of an edit of the driver whose JSON is `size` bytes: spaces
// after a line of code.
function linkOfSize(size) {
  const head = '{"v":1,"files":{"car/driver.cpp":"int main() {}\\n';
  const tail = '"},"base":{}}';
  const json = Buffer.alloc(size, " ");
  json.write(head);
  json.write(tail, size - tail.length);
  return zlib.deflateRawSync(json, { level: 1 }).toString("base64url");
}

test("a link's data of up to 64 MiB is read, and a byte more is not", async () => {
  const read = await decodeShare(linkOfSize(SHARE_LIMIT), files);
  assert.ok(!(read instanceof Error), `read as ${read.message}`);
  assert.equal(
    read.files["car/driver.cpp"].length,
    SHARE_LIMIT - '{"v":1,"files":{"car/driver.cpp":""},"base":{}}'.length - 1,
  );
  const refused = await decodeShare(linkOfSize(SHARE_LIMIT + 1), files);
  assert.ok(refused instanceof Error, "a link one byte over the limit is read");
  assert.equal(refused.message, "inflates to more than 64 MiB");
});

test("a link that inflates to 400 MiB is refused having inflated a part of it", async () => {
  // An edit of the driver: its text, then the spaces.
  const [head, tail] = [
    '{"v":1,"files":{"car/driver.cpp":"int main() {}',
    '"},"base":{}}',
  ];
  const small = await decodeShare(
    (await deflateBomb(3, head, tail)).toString("base64url"),
    files,
  );
  assert.equal(small.files?.["car/driver.cpp"]?.length, 13 + (3 << 20));
  const bytes = await deflateBomb(400, head, tail);
  // The bytes of the link that went into the inflater.
  let fed = 0;
  const Decompression = globalThis.DecompressionStream;
  globalThis.DecompressionStream = class extends Decompression {
    #writable;
    get writable() {
      const writer = super.writable.getWriter();
      this.#writable ??= new WritableStream({
        write(chunk) {
          fed += chunk.length;
          return writer.write(chunk);
        },
        close: () => writer.close(),
        abort: (reason) => writer.abort(reason),
      });
      return this.#writable;
    }
  };
  const started = performance.now();
  try {
    const data = await decodeShare(bytes.toString("base64url"), files);
    assert.ok(data instanceof Error, "the bomb is read");
    assert.equal(data.message, "inflates to more than 64 MiB");
  } finally {
    globalThis.DecompressionStream = Decompression;
  }
  console.log(
    `a link of ${bytes.length} bytes: ${fed} inflated, refused in ${Math.round(performance.now() - started)} ms`,
  );
  assert.ok(
    fed < bytes.length / 4,
    `${fed} bytes of the link's ${bytes.length} were inflated`,
  );
});
