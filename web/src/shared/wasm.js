// The wasm binary format, as far as the step view's tracer and Run my
// version's stop points read and rewrite a linked wasm32 module: LEB128
// numbers read and written, little-endian reads, the module's sections,
// its imports, function names, stack top and function table, the
// instructions of a body one at a time, and a module made again with its
// Code section's bodies rewritten. Plain bytes in, plain bytes out: any
// thread, or node.

// An unsigned LEB128 number at `at` in bytes: [its value, where it ends].
export function readUleb(bytes, at) {
  let result = 0;
  let scale = 1;
  for (;;) {
    const byte = bytes[at++];
    result += (byte & 0x7f) * scale;
    scale *= 128;
    if (!(byte & 0x80)) return [result, at];
  }
}

// Little-endian reads over one section, with a moving position.
export class Reader {
  constructor(bytes, at = 0) {
    this.bytes = bytes;
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
    this.at = at;
  }
  u8() {
    return this.bytes[this.at++];
  }
  u16() {
    const value = this.view.getUint16(this.at, true);
    this.at += 2;
    return value;
  }
  u24() {
    return this.u16() | (this.u8() << 16);
  }
  u32() {
    const value = this.view.getUint32(this.at, true);
    this.at += 4;
    return value;
  }
  u64() {
    const low = this.u32();
    const high = this.u32();
    return high * 2 ** 32 + low;
  }
  uleb() {
    const [value, end] = readUleb(this.bytes, this.at);
    this.at = end;
    return value;
  }
  sleb() {
    let result = 0;
    let scale = 1;
    let byte;
    do {
      byte = this.bytes[this.at++];
      result += (byte & 0x7f) * scale;
      scale *= 128;
    } while (byte & 0x80);
    if (byte & 0x40) result -= scale;
    return result;
  }
  cstring() {
    const end = this.bytes.indexOf(0, this.at);
    const text = decoder.decode(this.bytes.subarray(this.at, end));
    this.at = end + 1;
    return text;
  }
  take(length) {
    const part = this.bytes.subarray(this.at, this.at + length);
    this.at += length;
    return part;
  }
}

const decoder = new TextDecoder();

// The module's sections: the custom ones by name, and where the Code
// section's contents begin.
export function wasmSections(wasm) {
  const bytes = wasm instanceof Uint8Array ? wasm : new Uint8Array(wasm);
  const reader = new Reader(bytes, 8);
  const sections = [];
  const custom = {};
  while (reader.at < bytes.length) {
    const id = reader.u8();
    const size = reader.uleb();
    const start = reader.at;
    const section = { id, start, end: start + size };
    if (id === 0) {
      const nameLength = reader.uleb();
      section.name = decoder.decode(reader.take(nameLength));
      custom[section.name] = bytes.subarray(reader.at, start + size);
    }
    sections.push(section);
    reader.at = start + size;
  }
  return { bytes, sections, custom };
}

export function skipLeb(bytes, at) {
  while (bytes[at] & 0x80) at++;
  return at + 1;
}

export function uleb(value) {
  const out = [];
  do {
    let byte = value % 128;
    value = Math.floor(value / 128);
    if (value) byte |= 0x80;
    out.push(byte);
  } while (value);
  return out;
}

export function sleb(value) {
  const out = [];
  for (;;) {
    const byte = value & 0x7f;
    value >>= 7;
    if ((value === 0 && !(byte & 0x40)) || (value === -1 && byte & 0x40)) {
      out.push(byte);
      return out;
    }
    out.push(byte | 0x80);
  }
}

// Past a block type: 0x40, a value type (exnref among them), or a type
// index (s33).
function skipBlockType(bytes, at) {
  const type = bytes[at];
  if (type === 0x40 || type === 0x69 || (type >= 0x6f && type <= 0x7f))
    return at + 1;
  return skipLeb(bytes, at);
}

// The try_table at `at`: its catch clauses, each {kind, tag, label} (catch
// and catch_ref name a tag and a label, catch_all and catch_all_ref a label
// only; a label counts the blocks around the try_table), and where it ends.
export function tryTable(bytes, at) {
  let count;
  [count, at] = readUleb(bytes, skipBlockType(bytes, at + 1));
  const catches = [];
  for (let i = 0; i < count; i++) {
    const kind = bytes[at++];
    if (kind > 3) throw new Error(`catch clause ${kind} is not read`);
    let tag = null;
    let label;
    if (kind <= 1) [tag, at] = readUleb(bytes, at);
    [label, at] = readUleb(bytes, at);
    catches.push({ kind, tag, label });
  }
  return { catches, end: at };
}

// The offset past the instruction at `at`, and its opcode; enough of the
// instruction set for what clang emits: the core, sign extension,
// saturating conversions, bulk memory, reference types and exception
// handling, both the legacy instructions (try, catch, catch_all,
// delegate, rethrow) and try_table with throw_ref.
export function nextInstruction(bytes, at) {
  const op = bytes[at++];
  switch (op) {
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x06: // try
      return skipBlockType(bytes, at);
    case 0x1f: // try_table
      return tryTable(bytes, at - 1).end;
    case 0x07: // catch: a tag
    case 0x08: // throw: a tag
    case 0x09: // rethrow: a label
    case 0x18: // delegate: a label
    case 0x0c:
    case 0x0d:
    case 0x10:
    case 0x12:
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x24:
    case 0x25:
    case 0x26:
    case 0xd2:
      return skipLeb(bytes, at);
    case 0x0e: {
      let count;
      [count, at] = readUleb(bytes, at);
      for (let i = 0; i <= count; i++) at = skipLeb(bytes, at);
      return at;
    }
    case 0x11:
    case 0x13:
      return skipLeb(bytes, skipLeb(bytes, at));
    case 0x1c: {
      let count;
      [count, at] = readUleb(bytes, at);
      return at + count;
    }
    case 0x41:
    case 0x42:
      return skipLeb(bytes, at);
    case 0x43:
      return at + 4;
    case 0x44:
      return at + 8;
    case 0x3f:
    case 0x40:
      return at + 1;
    case 0xd0:
      return at + 1;
    case 0xfc: {
      let sub;
      [sub, at] = readUleb(bytes, at);
      if (sub <= 7) return at;
      if (sub === 8) return skipLeb(bytes, at) + 1; // memory.init
      if (sub === 9) return skipLeb(bytes, at); // data.drop
      if (sub === 10) return at + 2; // memory.copy
      if (sub === 11) return at + 1; // memory.fill
      if (sub === 12 || sub === 14) return skipLeb(bytes, skipLeb(bytes, at));
      if (sub === 13 || (sub >= 15 && sub <= 17)) return skipLeb(bytes, at);
      throw new Error(`instruction 0xfc ${sub} is not read`);
    }
    default:
      if (op >= 0x28 && op <= 0x3e) return skipLeb(bytes, skipLeb(bytes, at));
      if (op === 0x00 || op === 0x01 || op === 0x05 || op === 0x0b) return at;
      if (op === 0x0f || op === 0x1a || op === 0x1b) return at;
      if (op === 0x0a || op === 0x19) return at; // throw_ref, catch_all
      if (op >= 0x45 && op <= 0xc4) return at;
      if (op === 0xd1) return at;
      throw new Error(`instruction 0x${op.toString(16)} is not read`);
  }
}

// The program's imports: the function index of each imported function, by
// "module.field", its type's index in `types`, and how many globals are
// imported.
export function wasmImports(bytes, sections) {
  const functions = new Map();
  const types = new Map();
  let globals = 0;
  const importSection = sections.find((section) => section.id === 2);
  if (!importSection) return { functions, types, globals };
  let at = importSection.start;
  let count;
  [count, at] = readUleb(bytes, at);
  const decoder = new TextDecoder();
  const name = () => {
    let length;
    [length, at] = readUleb(bytes, at);
    const text = decoder.decode(bytes.subarray(at, at + length));
    at += length;
    return text;
  };
  for (let i = 0; i < count; i++) {
    const module = name();
    const field = name();
    const kind = bytes[at++];
    if (kind === 0) {
      types.set(`${module}.${field}`, readUleb(bytes, at)[0]);
      functions.set(`${module}.${field}`, functions.size);
      at = skipLeb(bytes, at);
    } else if (kind === 1) {
      at += 1;
      const flags = bytes[at++];
      at = skipLeb(bytes, at);
      if (flags & 1) at = skipLeb(bytes, at);
    } else if (kind === 2) {
      const flags = bytes[at++];
      at = skipLeb(bytes, at);
      if (flags & 1) at = skipLeb(bytes, at);
    } else if (kind === 3) {
      globals++;
      at += 2;
    } else if (kind === 4) at = skipLeb(bytes, at + 1);
  }
  return { functions, types, globals };
}

function join(parts) {
  const total = parts.reduce((sum, part) => sum + part.length, 0);
  const joined = new Uint8Array(total);
  let offset = 0;
  for (const part of parts) {
    joined.set(part, offset);
    offset += part.length;
  }
  return joined;
}

// The Code section's bodies, each rewritten by rewrite(bytes, at, end, low,
// i) (its locals start at `at`, `low` is its offset in the section, `i` its
// place among the bodies) into a list
// of byte arrays, or left as it is where that gives null; then the module
// with the new Code section, other sections as `replaced` ({id: content})
// has them, and the DWARF sections, which no longer match the code, left
// out.
export function rewriteCode(wasm, rewrite, replaced = {}) {
  const { bytes, sections } = wasmSections(wasm);
  const code = sections.find((section) => section.id === 10);
  let [count, at] = readUleb(bytes, code.start);
  const codeParts = [Uint8Array.from(uleb(count))];
  for (let i = 0; i < count; i++) {
    let size;
    [size, at] = readUleb(bytes, at);
    const end = at + size;
    const parts = rewrite(bytes, at, end, at - code.start, i);
    const item = parts ? join(parts) : bytes.subarray(at, end);
    codeParts.push(Uint8Array.from(uleb(item.length)), item);
    at = end;
  }
  const content = { ...replaced, 10: join(codeParts) };
  const parts = [bytes.subarray(0, 8)];
  for (const section of sections) {
    if (section.id === 0 && section.name.startsWith(".debug_")) continue;
    if (section.id !== 0 && content[section.id]) {
      const replacement = content[section.id];
      parts.push(
        Uint8Array.from([section.id, ...uleb(replacement.length)]),
        replacement,
      );
      continue;
    }
    // The section's header as it was: its id and size.
    let headerStart = section.start - 1;
    while (bytes[headerStart - 1] & 0x80) headerStart--;
    parts.push(bytes.subarray(headerStart - 1, section.end));
  }
  return join(parts);
}

// Where a body's instructions begin: past its locals.
export function bodyStart(bytes, at) {
  let groups;
  [groups, at] = readUleb(bytes, at);
  for (let g = 0; g < groups; g++) at = skipLeb(bytes, at) + 1;
  return at;
}

// Function index -> its name in the module's name section (subsection 1),
// empty where the module has none.
export function wasmFunctionNames(wasm) {
  const names = new Map();
  const section = wasmSections(wasm).custom.name;
  if (!section) return names;
  const reader = new Reader(section);
  while (reader.at < section.length) {
    const sub = reader.u8();
    const end = reader.uleb() + reader.at;
    // subsection 1: function names
    if (sub === 1) {
      const count = reader.uleb();
      for (let i = 0; i < count; i++) {
        const index = reader.uleb();
        names.set(index, decoder.decode(reader.take(reader.uleb())));
      }
    }
    reader.at = end;
  }
  return names;
}

// The stack's top: the first global's start, the stack pointer, as
// wasm-ld writes it. The stack grows down from it, and the heap lies above
// it whether the data comes before the stack or after.
export function stackTop(wasm) {
  const { bytes, sections } = wasmSections(wasm);
  const globals = sections.find((section) => section.id === 6);
  if (!globals) return 0;
  const reader = new Reader(bytes, globals.start);
  if (reader.uleb() === 0) return 0;
  reader.u8(); // value type
  reader.u8(); // mutable
  if (reader.u8() !== 0x41) return 0; // i32.const
  return reader.sleb() >>> 0;
}

// Table slot -> function index, from the Elem section's active segments at
// a constant offset, as wasm-ld writes the indirect function table.
export function functionTable(wasm) {
  const { bytes, sections } = wasmSections(wasm);
  const table = new Map();
  const elem = sections.find((section) => section.id === 9);
  if (!elem) return table;
  const reader = new Reader(bytes, elem.start);
  const count = reader.uleb();
  for (let i = 0; i < count; i++) {
    const flags = reader.uleb();
    if (flags !== 0 && flags !== 2) break;
    if (flags === 2) reader.uleb(); // table index
    if (reader.u8() !== 0x41) break; // i32.const
    const offset = reader.sleb();
    reader.u8(); // end
    if (flags === 2) reader.u8(); // element kind
    const length = reader.uleb();
    for (let j = 0; j < length; j++) table.set(offset + j, reader.uleb());
  }
  return table;
}
