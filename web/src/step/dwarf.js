// A reader of the DWARF (versions 4 and 5) that clang writes into a
// wasm32 module's custom sections, only as far as the tracer needs it: the
// functions with their parameters, variables and frame base, the types of
// these (base, class and struct with members and base classes, pointer,
// reference, array, typedef, const, enumeration), the statics, the line
// table, and what tells a vptr's class (each polymorphic class's `_vtable$`
// variable and its virtual functions' slots). Addresses are offsets in the
// Code section's contents, as clang writes them for wasm.

import { Reader, wasmSections } from "../shared/wasm.js";

const TAG = {
  array_type: 0x01,
  class_type: 0x02,
  enumeration_type: 0x04,
  formal_parameter: 0x05,
  lexical_block: 0x0b,
  member: 0x0d,
  pointer_type: 0x0f,
  reference_type: 0x10,
  compile_unit: 0x11,
  structure_type: 0x13,
  subroutine_type: 0x15,
  typedef: 0x16,
  union_type: 0x17,
  inheritance: 0x1c,
  subrange_type: 0x21,
  base_type: 0x24,
  const_type: 0x26,
  enumerator: 0x28,
  subprogram: 0x2e,
  variable: 0x34,
  volatile_type: 0x35,
  namespace: 0x39,
  rvalue_reference_type: 0x42,
  unspecified_type: 0x3b,
  inlined_subroutine: 0x1d,
};

const AT = {
  location: 0x02,
  name: 0x03,
  byte_size: 0x0b,
  stmt_list: 0x10,
  low_pc: 0x11,
  high_pc: 0x12,
  language: 0x13,
  comp_dir: 0x1b,
  const_value: 0x1c,
  upper_bound: 0x2f,
  abstract_origin: 0x31,
  count: 0x37,
  data_member_location: 0x38,
  decl_file: 0x3a,
  decl_line: 0x3b,
  declaration: 0x3c,
  encoding: 0x3e,
  external: 0x3f,
  frame_base: 0x40,
  // a definition's link to its declaration, made outside the class
  declarationOf: 0x47,
  type: 0x49,
  vtable_elem_location: 0x4d,
  ranges: 0x55,
  containing_type: 0x1d,
  virtuality: 0x4c,
  artificial: 0x34,
  linkage_name: 0x6e,
  str_offsets_base: 0x72,
  addr_base: 0x73,
  rnglists_base: 0x74,
};

const FORM = {
  addr: 0x01,
  block2: 0x03,
  block4: 0x04,
  data2: 0x05,
  data4: 0x06,
  data8: 0x07,
  string: 0x08,
  block: 0x09,
  block1: 0x0a,
  data1: 0x0b,
  flag: 0x0c,
  sdata: 0x0d,
  strp: 0x0e,
  udata: 0x0f,
  ref_addr: 0x10,
  ref1: 0x11,
  ref2: 0x12,
  ref4: 0x13,
  ref8: 0x14,
  ref_udata: 0x15,
  indirect: 0x16,
  sec_offset: 0x17,
  exprloc: 0x18,
  flag_present: 0x19,
  strx: 0x1a,
  addrx: 0x1b,
  ref_sup4: 0x1c,
  strp_sup: 0x1d,
  data16: 0x1e,
  line_strp: 0x1f,
  ref_sig8: 0x20,
  implicit_const: 0x21,
  loclistx: 0x22,
  rnglistx: 0x23,
  strx1: 0x25,
  strx2: 0x26,
  strx3: 0x27,
  strx4: 0x28,
  addrx1: 0x29,
  addrx2: 0x2a,
  addrx3: 0x2b,
  addrx4: 0x2c,
};

export const NO_ADDRESS = 0xffffffff;

const decoder = new TextDecoder();

function stringAt(section, offset) {
  if (!section) return undefined;
  const end = section.indexOf(0, offset);
  return decoder.decode(section.subarray(offset, end));
}

function readAbbrevs(section, offset) {
  const reader = new Reader(section, offset);
  const table = new Map();
  for (;;) {
    const code = reader.uleb();
    if (!code) return table;
    const tag = reader.uleb();
    const hasChildren = reader.u8() === 1;
    const fields = [];
    for (;;) {
      const name = reader.uleb();
      const form = reader.uleb();
      if (!name && !form) break;
      fields.push([
        name,
        form,
        form === FORM.implicit_const ? reader.sleb() : 0,
      ]);
    }
    table.set(code, { tag, hasChildren, fields });
  }
}

// One DIE: its tag, its attributes by number (references already made
// offsets in .debug_info, strings already read), its children.
class Entry {
  constructor(tag, offset, parent, unit) {
    this.tag = tag;
    this.offset = offset;
    this.parent = parent;
    this.unit = unit;
    this.attrs = {};
    this.children = [];
  }
}

function readUnits(custom) {
  const info = custom[".debug_info"];
  const abbrevSection = custom[".debug_abbrev"];
  const str = custom[".debug_str"];
  const lineStr = custom[".debug_line_str"];
  const strOffsets = custom[".debug_str_offsets"];
  const addrSection = custom[".debug_addr"];
  const entries = new Map();
  const units = [];
  if (!info) return { units, entries };
  const reader = new Reader(info);
  while (reader.at < info.length) {
    const unitStart = reader.at;
    const length = reader.u32();
    const end = reader.at + length;
    const version = reader.u16();
    let addressSize;
    let abbrevOffset;
    if (version >= 5) {
      reader.u8(); // unit type: clang writes full compile units
      addressSize = reader.u8();
      abbrevOffset = reader.u32();
    } else {
      abbrevOffset = reader.u32();
      addressSize = reader.u8();
    }
    const abbrevs = readAbbrevs(abbrevSection, abbrevOffset);
    const unit = { version, addressSize, start: unitStart, root: null };
    // Indexed strings and addresses are resolved once the unit's bases are
    // known, which its root entry gives.
    const deferred = [];
    const unitEntries = [];
    const stack = [];
    while (reader.at < end) {
      const offset = reader.at;
      const code = reader.uleb();
      if (!code) {
        stack.pop();
        continue;
      }
      const abbrev = abbrevs.get(code);
      const parent = stack[stack.length - 1] ?? null;
      const entry = new Entry(abbrev.tag, offset, parent, unit);
      entries.set(offset, entry);
      unitEntries.push(entry);
      if (parent) parent.children.push(entry);
      else unit.root = entry;
      for (const [name, fieldForm, implicit] of abbrev.fields) {
        let form = fieldForm;
        if (form === FORM.indirect) form = reader.uleb();
        let value;
        switch (form) {
          case FORM.addr:
            value = addressSize === 8 ? reader.u64() : reader.u32();
            break;
          case FORM.data1:
          case FORM.ref1:
          case FORM.flag:
          case FORM.strx1:
          case FORM.addrx1:
            value = reader.u8();
            break;
          case FORM.data2:
          case FORM.ref2:
          case FORM.strx2:
          case FORM.addrx2:
            value = reader.u16();
            break;
          case FORM.strx3:
          case FORM.addrx3:
            value = reader.u24();
            break;
          case FORM.data4:
          case FORM.ref4:
          case FORM.strp:
          case FORM.line_strp:
          case FORM.sec_offset:
          case FORM.ref_addr:
          case FORM.strx4:
          case FORM.addrx4:
          case FORM.ref_sup4:
          case FORM.strp_sup:
            value = reader.u32();
            break;
          case FORM.data8:
          case FORM.ref8:
          case FORM.ref_sig8:
            value = reader.u64();
            break;
          case FORM.data16:
            value = reader.take(16);
            break;
          case FORM.sdata:
            value = reader.sleb();
            break;
          case FORM.udata:
          case FORM.ref_udata:
          case FORM.strx:
          case FORM.addrx:
          case FORM.loclistx:
          case FORM.rnglistx:
            value = reader.uleb();
            break;
          case FORM.string:
            value = reader.cstring();
            break;
          case FORM.exprloc:
          case FORM.block:
            value = reader.take(reader.uleb());
            break;
          case FORM.block1:
            value = reader.take(reader.u8());
            break;
          case FORM.block2:
            value = reader.take(reader.u16());
            break;
          case FORM.block4:
            value = reader.take(reader.u32());
            break;
          case FORM.flag_present:
            value = true;
            break;
          case FORM.implicit_const:
            value = implicit;
            break;
          default:
            throw new Error(`DWARF form 0x${form.toString(16)} is not read`);
        }
        switch (form) {
          case FORM.ref1:
          case FORM.ref2:
          case FORM.ref4:
          case FORM.ref8:
          case FORM.ref_udata:
            value += unitStart;
            break;
          case FORM.strp:
            value = stringAt(str, value);
            break;
          case FORM.line_strp:
            value = stringAt(lineStr, value);
            break;
          case FORM.strx:
          case FORM.strx1:
          case FORM.strx2:
          case FORM.strx3:
          case FORM.strx4:
            deferred.push([entry, name, "str", value]);
            break;
          case FORM.addrx:
          case FORM.addrx1:
          case FORM.addrx2:
          case FORM.addrx3:
          case FORM.addrx4:
            deferred.push([entry, name, "addr", value]);
            break;
          case FORM.rnglistx:
            deferred.push([entry, name, "rnglist", value]);
            break;
        }
        entry.attrs[name] = value;
        if (
          name === AT.high_pc &&
          form !== FORM.addr &&
          form !== FORM.addrx &&
          !(form >= FORM.addrx1 && form <= FORM.addrx4)
        )
          entry.highIsLength = true;
      }
      if (abbrev.hasChildren) stack.push(entry);
    }
    reader.at = end;
    const root = unit.root;
    unit.strOffsetsBase = root?.attrs[AT.str_offsets_base] ?? 8;
    unit.addrBase = root?.attrs[AT.addr_base] ?? 8;
    unit.rnglistsBase = root?.attrs[AT.rnglists_base];
    for (const [entry, name, kind, index] of deferred) {
      if (kind === "addr" && name === AT.high_pc) entry.highIsLength = false;
      if (kind === "str") {
        const at = unit.strOffsetsBase + 4 * index;
        entry.attrs[name] = stringAt(
          str,
          new DataView(strOffsets.buffer, strOffsets.byteOffset).getUint32(
            at,
            true,
          ),
        );
      } else if (kind === "addr") {
        entry.attrs[name] = new DataView(
          addrSection.buffer,
          addrSection.byteOffset,
        ).getUint32(unit.addrBase + 4 * index, true);
      } else {
        entry.attrs[name] = { rnglistIndex: index };
      }
    }
    for (const entry of unitEntries)
      if (entry.highIsLength) {
        entry.attrs[AT.high_pc] += entry.attrs[AT.low_pc];
        entry.highIsLength = false;
      }
    units.push(unit);
  }
  return { units, entries };
}

// The address ranges of an entry: low_pc and high_pc, or DW_AT_ranges in
// .debug_ranges (version 4) or .debug_rnglists (version 5).
function rangesOf(entry, custom) {
  const low = entry.attrs[AT.low_pc];
  const high = entry.attrs[AT.high_pc];
  if (low !== undefined && high !== undefined) {
    return low === NO_ADDRESS ? [] : [[low, high]];
  }
  const ranges = entry.attrs[AT.ranges];
  if (ranges === undefined) return [];
  const unit = entry.unit;
  const base = unit.root.attrs[AT.low_pc] ?? 0;
  const list = [];
  if (unit.version < 5) {
    const section = custom[".debug_ranges"];
    const reader = new Reader(section, ranges);
    let current = base;
    for (;;) {
      const start = reader.u32();
      const end = reader.u32();
      if (start === 0 && end === 0) break;
      if (start === 0xffffffff) current = end;
      else list.push([current + start, current + end]);
    }
  } else {
    const section = custom[".debug_rnglists"];
    let offset = ranges;
    if (typeof ranges === "object") {
      const at = unit.rnglistsBase + 4 * ranges.rnglistIndex;
      offset =
        unit.rnglistsBase +
        new DataView(section.buffer, section.byteOffset).getUint32(at, true);
    }
    const reader = new Reader(section, offset);
    const addr = (index) =>
      new DataView(
        custom[".debug_addr"].buffer,
        custom[".debug_addr"].byteOffset,
      ).getUint32(unit.addrBase + 4 * index, true);
    let current = base;
    for (;;) {
      const kind = reader.u8();
      if (kind === 0) break;
      if (kind === 1) current = addr(reader.uleb());
      else if (kind === 2) {
        const start = addr(reader.uleb());
        list.push([start, addr(reader.uleb())]);
      } else if (kind === 3) {
        const start = addr(reader.uleb());
        list.push([start, start + reader.uleb()]);
      } else if (kind === 4) {
        const start = reader.uleb();
        list.push([current + start, current + reader.uleb()]);
      } else if (kind === 5) current = reader.u32();
      else if (kind === 6) {
        const start = reader.u32();
        list.push([start, reader.u32()]);
      } else if (kind === 7) {
        const start = reader.u32();
        list.push([start, start + reader.uleb()]);
      } else throw new Error(`range list entry ${kind} is not read`);
    }
  }
  return list.filter(([start]) => start !== NO_ADDRESS && start !== 0);
}

// The line program of one unit: its files by index and its rows.
function readLines(custom, offset, compDir) {
  const section = custom[".debug_line"];
  const lineStr = custom[".debug_line_str"];
  const str = custom[".debug_str"];
  const reader = new Reader(section, offset);
  const length = reader.u32();
  const end = reader.at + length;
  const version = reader.u16();
  if (version >= 5) {
    reader.u8(); // address size
    reader.u8(); // segment selector size
  }
  const headerLength = reader.u32();
  const programStart = reader.at + headerLength;
  const minLength = reader.u8();
  if (version >= 4) reader.u8(); // maximum operations per instruction
  const defaultIsStmt = reader.u8() === 1;
  const lineBase = (reader.u8() << 24) >> 24;
  const lineRange = reader.u8();
  const opcodeBase = reader.u8();
  const opcodeLengths = [0];
  for (let i = 1; i < opcodeBase; i++) opcodeLengths.push(reader.u8());
  const dirs = [];
  const files = [];
  const readForm = (form) => {
    switch (form) {
      case FORM.string:
        return reader.cstring();
      case FORM.line_strp:
        return stringAt(lineStr, reader.u32());
      case FORM.strp:
        return stringAt(str, reader.u32());
      case FORM.udata:
        return reader.uleb();
      case FORM.data1:
        return reader.u8();
      case FORM.data2:
        return reader.u16();
      case FORM.data4:
        return reader.u32();
      case FORM.data8:
        return reader.u64();
      case FORM.data16:
        return reader.take(16);
      case FORM.block:
        return reader.take(reader.uleb());
      default:
        throw new Error(`line table form 0x${form.toString(16)} is not read`);
    }
  };
  if (version >= 5) {
    const readEntries = () => {
      const formats = [];
      const formatCount = reader.u8();
      for (let i = 0; i < formatCount; i++)
        formats.push([reader.uleb(), reader.uleb()]);
      const count = reader.uleb();
      const list = [];
      for (let i = 0; i < count; i++) {
        const item = {};
        for (const [kind, form] of formats) {
          const value = readForm(form);
          if (kind === 1) item.name = value;
          else if (kind === 2) item.dir = value;
        }
        list.push(item);
      }
      return list;
    };
    for (const { name } of readEntries()) dirs.push(name);
    for (const { name, dir } of readEntries())
      files.push(joinPath(dirs[dir ?? 0], name));
  } else {
    dirs.push(compDir ?? "");
    for (;;) {
      const dir = reader.cstring();
      if (!dir) break;
      dirs.push(dir);
    }
    files.push(null); // version 4 counts files from 1
    for (;;) {
      const name = reader.cstring();
      if (!name) break;
      const dir = reader.uleb();
      reader.uleb();
      reader.uleb();
      files.push(joinPath(dirs[dir], name));
    }
  }
  reader.at = programStart;
  const rows = [];
  const reset = () => ({
    address: 0,
    file: 1,
    line: 1,
    column: 0,
    isStmt: defaultIsStmt,
    prologueEnd: false,
  });
  let state = reset();
  const emit = (endSequence = false) => {
    rows.push({ ...state, endSequence });
    state.prologueEnd = false;
  };
  while (reader.at < end) {
    const opcode = reader.u8();
    if (opcode >= opcodeBase) {
      const adjusted = opcode - opcodeBase;
      state.address += Math.floor(adjusted / lineRange) * minLength;
      state.line += lineBase + (adjusted % lineRange);
      emit();
    } else if (opcode === 0) {
      const size = reader.uleb();
      const next = reader.at + size;
      const extended = reader.u8();
      if (extended === 1) {
        emit(true);
        state = reset();
      } else if (extended === 2) state.address = reader.u32();
      reader.at = next;
    } else if (opcode === 1) emit();
    else if (opcode === 2) state.address += reader.uleb() * minLength;
    else if (opcode === 3) state.line += reader.sleb();
    else if (opcode === 4) state.file = reader.uleb();
    else if (opcode === 5) state.column = reader.uleb();
    else if (opcode === 6) state.isStmt = !state.isStmt;
    else if (opcode === 7) {
      // basic block: nothing the tracer uses
    } else if (opcode === 8)
      state.address += Math.floor((255 - opcodeBase) / lineRange) * minLength;
    else if (opcode === 9) state.address += reader.u16();
    else if (opcode === 10) state.prologueEnd = true;
    else for (let i = 0; i < opcodeLengths[opcode]; i++) reader.uleb();
  }
  return { files, rows };
}

function joinPath(dir, name) {
  if (!dir || name.startsWith("/")) return name;
  return `${dir}/${name}`;
}

// A location expression the tracer can follow: a frame offset (with a
// dereference for class parameters passed by address), or a fixed address.
function readLocation(expression, addressAt) {
  if (!(expression instanceof Uint8Array)) return null;
  const reader = new Reader(expression);
  let location = null;
  while (reader.at < expression.length) {
    const op = reader.u8();
    if (op === 0x91) location = { frame: reader.sleb(), deref: false };
    else if (op === 0x03) location = { address: reader.u32() };
    else if (op === 0xa1) location = { address: addressAt(reader.uleb()) };
    else if (op === 0x06 && location) location.deref = true;
    else if (op === 0x23 && location) {
      const offset = reader.uleb();
      if (location.frame !== undefined) location.frame += offset;
      else location.address += offset;
    } else return null;
  }
  return location;
}

// DW_OP_WASM_location: a wasm local, a global, or the operand stack.
function readFrameBase(expression) {
  if (!(expression instanceof Uint8Array) || expression[0] !== 0xed)
    return null;
  const reader = new Reader(expression, 1);
  const kind = reader.u8();
  const index = kind === 3 ? reader.u32() : reader.uleb();
  return {
    kind: kind === 0 ? "local" : kind === 2 ? "stack" : "global",
    index,
  };
}

// Reads all of it. The result holds plain objects:
//   types: Map offset -> type, each {kind, name, size, ...}
//   functions: [{name, low, high, file, line, artificial, frameBase,
//     params, scopes, entry}] with only linked functions
//   statics: [{name, address, type, file, line}]
//   files: the unit files; lines: [{address, file (path), line, isStmt}]
//   vtables: Map vtable address -> class type
export function readDwarf(wasm) {
  const { custom } = wasmSections(wasm);
  const { units, entries } = readUnits(custom);
  const types = new Map();
  const nameOf = (entry) => {
    for (let at = entry; at;) {
      if (at.attrs[AT.name] !== undefined) return at.attrs[AT.name];
      const next = at.attrs[AT.declarationOf] ?? at.attrs[AT.abstract_origin];
      at = next === undefined ? null : entries.get(next);
    }
    return undefined;
  };
  const attrOf = (entry, attr) => {
    for (let at = entry; at;) {
      if (at.attrs[attr] !== undefined) return at.attrs[attr];
      const next = at.attrs[AT.declarationOf] ?? at.attrs[AT.abstract_origin];
      at = next === undefined ? null : entries.get(next);
    }
    return undefined;
  };
  // The scope names around an entry (namespaces, classes), for a
  // qualified name such as std::__2::basic_string or car::operator+.
  const qualified = (entry) => {
    let declaration = entry;
    while (
      declaration.attrs[AT.declarationOf] ??
      declaration.attrs[AT.abstract_origin]
    )
      declaration = entries.get(
        declaration.attrs[AT.declarationOf] ??
          declaration.attrs[AT.abstract_origin],
      );
    const parts = [nameOf(entry) ?? "(anonymous)"];
    for (let at = declaration.parent; at && at.tag !== TAG.compile_unit;) {
      if (
        at.tag === TAG.namespace ||
        at.tag === TAG.class_type ||
        at.tag === TAG.structure_type ||
        at.tag === TAG.union_type
      )
        parts.unshift(at.attrs[AT.name] ?? "(anonymous namespace)");
      else if (at.tag === TAG.subprogram) parts.unshift(`${qualified(at)}()`);
      at = at.parent;
    }
    return parts.join("::");
  };

  // Class types are made first and filled in afterwards, since their
  // members can point back at them.
  const typeOf = (offset) => {
    if (offset === undefined) return { kind: "void", name: "void", size: 0 };
    if (types.has(offset)) return types.get(offset);
    const entry = entries.get(offset);
    const type = { offset, kind: "unknown", name: entry.attrs[AT.name] };
    types.set(offset, type);
    const size = entry.attrs[AT.byte_size];
    switch (entry.tag) {
      case TAG.base_type:
        Object.assign(type, {
          kind: "base",
          size,
          encoding: entry.attrs[AT.encoding],
        });
        break;
      case TAG.class_type:
      case TAG.structure_type:
      case TAG.union_type: {
        type.kind = entry.tag === TAG.union_type ? "union" : "class";
        type.name = qualified(entry);
        type.size = size ?? 0;
        type.declaration = !!entry.attrs[AT.declaration];
        type.members = [];
        type.bases = [];
        type.virtuals = [];
        for (const child of entry.children) {
          if (child.tag === TAG.member && !child.attrs[AT.external]) {
            if (child.attrs[AT.declaration]) continue; // a static member
            const location = child.attrs[AT.data_member_location];
            type.members.push({
              name: child.attrs[AT.name],
              offset: typeof location === "number" ? location : 0,
              type: typeOf(child.attrs[AT.type]),
              artificial: !!child.attrs[AT.artificial],
            });
          } else if (child.tag === TAG.inheritance) {
            const location = child.attrs[AT.data_member_location];
            type.bases.push({
              offset: typeof location === "number" ? location : 0,
              type: typeOf(child.attrs[AT.type]),
            });
          } else if (
            child.tag === TAG.subprogram &&
            child.attrs[AT.vtable_elem_location]
          ) {
            const slot = child.attrs[AT.vtable_elem_location];
            // DW_OP_constu N
            const index =
              slot instanceof Uint8Array && slot[0] === 0x10
                ? new Reader(slot, 1).uleb()
                : null;
            type.virtuals.push({
              name: child.attrs[AT.name],
              slot: index,
              entry: child.offset,
            });
          }
        }
        break;
      }
      case TAG.enumeration_type:
        Object.assign(type, {
          kind: "enum",
          name: qualified(entry),
          size,
          base: typeOf(entry.attrs[AT.type]),
          values: entry.children
            .filter((child) => child.tag === TAG.enumerator)
            .map((child) => [
              child.attrs[AT.name],
              child.attrs[AT.const_value],
            ]),
        });
        break;
      case TAG.pointer_type:
      case TAG.reference_type:
      case TAG.rvalue_reference_type:
        Object.assign(type, {
          kind: entry.tag === TAG.pointer_type ? "pointer" : "reference",
          size: 4,
        });
        if (entry.tag === TAG.rvalue_reference_type) type.rvalue = true;
        type.target = typeOf(entry.attrs[AT.type]);
        break;
      case TAG.typedef:
        type.kind = "typedef";
        type.name = qualified(entry);
        type.target = typeOf(entry.attrs[AT.type]);
        break;
      case TAG.const_type:
      case TAG.volatile_type:
        type.kind = entry.tag === TAG.const_type ? "const" : "volatile";
        type.target = typeOf(entry.attrs[AT.type]);
        break;
      case TAG.array_type: {
        type.kind = "array";
        type.element = typeOf(entry.attrs[AT.type]);
        type.counts = entry.children
          .filter((child) => child.tag === TAG.subrange_type)
          .map((child) =>
            child.attrs[AT.count] !== undefined
              ? child.attrs[AT.count]
              : child.attrs[AT.upper_bound] !== undefined
                ? child.attrs[AT.upper_bound] + 1
                : 0,
          );
        break;
      }
      case TAG.subroutine_type:
        type.kind = "function";
        break;
      case TAG.unspecified_type:
        type.kind = "void";
        break;
    }
    return type;
  };

  const functions = [];
  const statics = [];
  const vtableEntries = [];
  const lines = [];
  for (const unit of units) {
    const root = unit.root;
    const compDir = root.attrs[AT.comp_dir];
    const { files, rows } =
      root.attrs[AT.stmt_list] !== undefined
        ? readLines(custom, root.attrs[AT.stmt_list], compDir)
        : { files: [], rows: [] };
    unit.files = files;
    for (const row of rows)
      lines.push({
        address: row.address,
        file: files[row.file],
        line: row.line,
        column: row.column,
        isStmt: row.isStmt,
        prologueEnd: row.prologueEnd,
        endSequence: row.endSequence,
      });
    const fileOf = (entry) => {
      const index = attrOf(entry, AT.decl_file);
      return index === undefined ? undefined : files[index];
    };
    const variableOf = (entry) => ({
      name: nameOf(entry),
      type: typeOf(attrOf(entry, AT.type)),
      location: readLocation(entry.attrs[AT.location], (index) =>
        new DataView(
          custom[".debug_addr"].buffer,
          custom[".debug_addr"].byteOffset,
        ).getUint32(unit.addrBase + 4 * index, true),
      ),
      file: fileOf(entry),
      line: attrOf(entry, AT.decl_line),
      artificial: !!attrOf(entry, AT.artificial),
    });
    const scopeOf = (entry, fn) => {
      const scope = {
        ranges: rangesOf(entry, custom),
        variables: [],
        scopes: [],
      };
      for (const child of entry.children) {
        if (child.tag === TAG.formal_parameter && entry.tag === TAG.subprogram)
          fn.params.push(variableOf(child));
        else if (child.tag === TAG.variable) {
          const variable = variableOf(child);
          if (variable.location?.address !== undefined)
            statics.push({
              ...variable,
              name: `${fn.name}()::${variable.name}`,
            });
          else scope.variables.push(variable);
        } else if (child.tag === TAG.lexical_block)
          scope.scopes.push(scopeOf(child, fn));
      }
      return scope;
    };
    const visit = (entry) => {
      if (entry.tag === TAG.subprogram) {
        const low = entry.attrs[AT.low_pc];
        if (low === undefined || low === NO_ADDRESS) return;
        const high = entry.attrs[AT.high_pc];
        const fn = {
          name: qualified(entry),
          low,
          high,
          file: fileOf(entry),
          line: attrOf(entry, AT.decl_line),
          artificial: !!attrOf(entry, AT.artificial),
          frameBase: readFrameBase(entry.attrs[AT.frame_base]),
          linkage: attrOf(entry, AT.linkage_name),
          params: [],
          entry: entry.offset,
          declaration:
            entry.attrs[AT.declarationOf] ?? entry.attrs[AT.abstract_origin],
        };
        fn.scope = scopeOf(entry, fn);
        functions.push(fn);
        return;
      }
      if (entry.tag === TAG.variable && entry.parent?.tag !== TAG.subprogram) {
        const variable = variableOf(entry);
        if (variable.location?.address === undefined) return;
        const name = nameOf(entry);
        const declaration = entries.get(entry.attrs[AT.declarationOf]);
        if (name === "_vtable$" && declaration?.parent)
          vtableEntries.push({
            ...variable,
            class: qualified(declaration.parent),
          });
        else statics.push({ ...variable, name: qualified(entry) });
        return;
      }
      for (const child of entry.children) visit(child);
    };
    visit(root);
  }
  for (const type of types.values())
    if (type.kind === "class") {
      for (const item of type.virtuals) {
        const definition = functions.find(
          (fn) => fn.declaration === item.entry,
        );
        item.function = definition?.name;
      }
    }
  // A vtable object begins with the offset to the top and the type's
  // information, a word each; a vptr holds the address of slot 0 past them.
  const vtables = new Map();
  for (const variable of vtableEntries)
    vtables.set(variable.location.address + 8, variable.class);
  functions.sort((a, b) => a.low - b.low);
  lines.sort((a, b) => a.address - b.address);
  return {
    functions,
    statics,
    lines,
    types,
    vtables,
    vtableVariables: vtableEntries,
  };
}

// Strips const, volatile and typedefs.
export function plainType(type) {
  let at = type;
  while (
    at &&
    (at.kind === "typedef" || at.kind === "const" || at.kind === "volatile")
  )
    at = at.target;
  return at;
}

// The name a C++ programmer writes for a type.
export function typeName(type) {
  if (!type) return "?";
  switch (type.kind) {
    case "pointer":
      return `${typeName(type.target)} *`;
    case "reference":
      return `${typeName(type.target)} ${type.rvalue ? "&&" : "&"}`;
    case "const":
      return `const ${typeName(type.target)}`;
    case "volatile":
      return `volatile ${typeName(type.target)}`;
    case "array":
      return `${typeName(type.element)}${type.counts.map((n) => `[${n}]`).join("")}`;
    default:
      return type.name ?? type.kind;
  }
}
