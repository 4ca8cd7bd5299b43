// The DWARF encoding (versions 4 and 5) as clang writes it into a wasm32
// module's custom sections, read to plain data: each unit's entries (DIEs)
// with their attributes decoded from their forms, an entry's address
// ranges, a unit's line program as rows, and the location expressions the
// tracer can follow. What the entries mean (functions, types, statics) is
// dwarf.js's.

import { Reader } from "../shared/wasm.js";

export const AT = {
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

export function readUnits(custom) {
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

// Entry `index` of the unit's addresses in .debug_addr.
export function unitAddress(custom, unit, index) {
  return new DataView(
    custom[".debug_addr"].buffer,
    custom[".debug_addr"].byteOffset,
  ).getUint32(unit.addrBase + 4 * index, true);
}

// The address ranges of an entry: low_pc and high_pc, or DW_AT_ranges in
// .debug_ranges (version 4) or .debug_rnglists (version 5).
export function rangesOf(entry, custom) {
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
    const addr = (index) => unitAddress(custom, unit, index);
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
export function readLines(custom, offset, compDir) {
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
export function readLocation(expression, addressAt) {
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
export function readFrameBase(expression) {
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

// The N of a DW_OP_constu N expression (a virtual function's slot), or
// null.
export function readConstant(expression) {
  return expression instanceof Uint8Array && expression[0] === 0x10
    ? new Reader(expression, 1).uleb()
    : null;
}
