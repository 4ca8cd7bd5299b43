// The page's SHA-256 (web/src/shared/sha256.js) against node's own (OpenSSL's):
// every length from empty through three blocks, so that each way the
// padding can fall across a block's end is met, then larger random bytes,
// and text, which is hashed as its UTF-8.
//
//   node sha256_test.mjs SHA256_JS

import { createHash, randomBytes } from "node:crypto";
import path from "node:path";
import { pathToFileURL } from "node:url";

const { sha256 } = await import(pathToFileURL(path.resolve(process.argv[2])));
const expected = (bytes) => createHash("sha256").update(bytes).digest("hex");

const failures = [];
let checked = 0;
function check(what, input, bytes) {
  ++checked;
  const got = sha256(input);
  if (got !== expected(bytes)) failures.push(`${what}: ${got}`);
}

const pattern = randomBytes(200);
for (let length = 0; length <= 200; ++length) {
  const bytes = new Uint8Array(pattern.subarray(0, length));
  check(`${length} bytes`, bytes, bytes);
}
for (const length of [1000, 65536, 1 << 20]) {
  const bytes = new Uint8Array(randomBytes(length));
  check(`${length} random bytes`, bytes, bytes);
}
for (const text of ["", "abc", "int main() {}\n", "café ⇒ 🚗\n"])
  check(JSON.stringify(text), text, Buffer.from(text, "utf8"));

if (failures.length) {
  console.error(`sha256 differs from node's for:\n  ${failures.join("\n  ")}`);
  process.exit(1);
}
console.log(`sha256: ${checked} inputs, each the same digest as node's`);
