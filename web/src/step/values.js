// The values of a traced program's memory, read as its DWARF (dwarf.js)
// types them, in the forms a trace's objects take (trace.js): numbers,
// characters, pointers and references, libc++'s std::string and
// std::vector, class objects with their bases, fields, dynamic type and
// vtable, arrays. What wasm32 and libc++ lay out where is known here
// alone; when each value is read, and what it is marked, is the tracer's.

import { plainType, typeName } from "./dwarf.js";

const ARRAY_LIMIT = 64;
const STRING_LIMIT = 4096;

const isString = (type) =>
  /^std::__2::basic_string<char, std::__2::char_traits<char>, std::__2::allocator<char> >$/.test(
    type.name ?? "",
  );

// The standard library's exceptions that carry a message: libc++ keeps it
// in the second word of each, a pointer to its characters, which what()
// gives. A program's DWARF only declares them (their key functions are
// libc++'s), so they are known here by name.
const MESSAGES = new Set(
  [
    "logic_error",
    "domain_error",
    "invalid_argument",
    "length_error",
    "out_of_range",
    "future_error",
    "runtime_error",
    "range_error",
    "overflow_error",
    "underflow_error",
    "system_error",
    "regex_error",
    "format_error",
    "filesystem::filesystem_error",
  ].map((name) => `std::${name}`),
);

// Reads values by type. dwarf: readDwarf's; table: table slot -> function
// index; functionNames: function index -> name, by which a vtable's slot
// names the function it calls; pointedAt(address, type), told of each
// class object a pointer or a reference read leads to.
export class ValueReader {
  constructor(dwarf, { table, functionNames, pointedAt }) {
    this.table = table;
    this.functionNames = functionNames;
    this.pointedAt = pointedAt;
    // vptr value -> the class whose vtable it is
    this.vtableClass = new Map();
    for (const [address, name] of dwarf.vtables)
      this.vtableClass.set(address, name);
    this.classes = new Map();
    for (const type of dwarf.types.values())
      if (
        type.kind === "class" &&
        !type.declaration &&
        !this.classes.has(type.name)
      )
        this.classes.set(type.name, type);
  }

  // The class an object at `address` is, defined: its dynamic type where
  // its vptr names one, else the type declared.
  dynamicType(view, declared, address) {
    let type = this.definition(declared);
    const vptr = this.vptrOf(type);
    if (vptr !== null && address + vptr + 4 <= view.byteLength) {
      const owner = this.vtableClass.get(view.getUint32(address + vptr, true));
      if (owner && this.classes.has(owner)) type = this.classes.get(owner);
    }
    return type;
  }

  read(view, declared, address, depth) {
    const type = plainType(declared);
    if (!type || address + (type.size ?? 0) > view.byteLength || address < 0)
      return { unreadable: true };
    switch (type.kind) {
      case "base":
        return this.readBase(view, type, address);
      case "enum": {
        const number = this.readBase(
          view,
          type.base ?? { size: type.size, encoding: 5 },
          address,
        );
        const found = type.values.find(([, value]) => value === number);
        return { enum: found ? found[0] : number };
      }
      case "pointer": {
        const target = view.getUint32(address, true);
        const to = plainType(type.target);
        const value = { pointer: target, to: typeName(type.target) };
        if (target && to?.kind === "base" && to.size === 1)
          value.text = this.cString(view, target);
        else if (to?.kind === "class") this.pointedAt(target, to);
        return value;
      }
      case "reference": {
        const target = view.getUint32(address, true);
        const to = plainType(type.target);
        if (to?.kind === "class") this.pointedAt(target, to);
        return { reference: target, to: typeName(type.target) };
      }
      case "array": {
        const count = type.counts.reduce((a, b) => a * b, 1);
        const element = plainType(type.element);
        const size = element?.size ?? 0;
        const values = [];
        for (let i = 0; i < Math.min(count, ARRAY_LIMIT); i++)
          values.push(
            this.read(view, type.element, address + i * size, depth + 1),
          );
        return { array: values, stride: size };
      }
      case "class": {
        if (isString(type)) return { string: this.readString(view, address) };
        const definition = this.definition(type);
        if (/^std::__2::vector</.test(definition.name ?? "")) {
          const vector = this.readVector(view, definition, address, depth);
          if (vector) return vector;
        }
        return this.readClass(view, definition, address, depth);
      }
      default:
        return { unreadable: true };
    }
  }

  definition(type) {
    return type.declaration ? (this.classes.get(type.name) ?? type) : type;
  }

  readBase(view, type, address) {
    const { size, encoding } = type;
    if (encoding === 0x04)
      return size === 8
        ? view.getFloat64(address, true)
        : view.getFloat32(address, true);
    if (encoding === 0x02) return { bool: view.getUint8(address) !== 0 };
    const signed = encoding === 0x05 || encoding === 0x06 || encoding === 0x0d;
    let number;
    if (size === 1)
      number = signed ? view.getInt8(address) : view.getUint8(address);
    else if (size === 2)
      number = signed
        ? view.getInt16(address, true)
        : view.getUint16(address, true);
    else if (size === 4)
      number = signed
        ? view.getInt32(address, true)
        : view.getUint32(address, true);
    else if (size === 8)
      number = Number(
        signed
          ? view.getBigInt64(address, true)
          : view.getBigUint64(address, true),
      );
    else return { unreadable: true };
    if (encoding === 0x06 || encoding === 0x08) return { char: number };
    return number;
  }

  // libc++'s vector: its elements from the pointer __begin_ up to __end_,
  // as {array, stride, data, size, of}: `data` where the elements lie,
  // `size` how many there are (the array holds at most ARRAY_LIMIT), `of`
  // the vector's type. Null where the members are not those.
  readVector(view, type, address, depth) {
    const member = (name) =>
      type.members.find((each) => each.name === name && !each.artificial);
    const begin = member("__begin_");
    const end = member("__end_");
    const pointer = begin && plainType(begin.type);
    const element = pointer?.kind === "pointer" && plainType(pointer.target);
    if (!end || !element?.size) return null;
    const data = view.getUint32(address + begin.offset, true);
    const last = view.getUint32(address + end.offset, true);
    const size = (last - data) / element.size;
    if (!Number.isInteger(size) || size < 0 || last > view.byteLength)
      return { unreadable: true };
    const array = [];
    for (let i = 0; i < Math.min(size, ARRAY_LIMIT); i++)
      array.push(
        this.read(view, pointer.target, data + i * element.size, depth + 1),
      );
    return {
      array,
      stride: element.size,
      data,
      size,
      of: type.name,
    };
  }

  // libc++'s string in wasm32, 12 bytes: short, the characters from byte 0
  // and the size in byte 11's low 7 bits; long (byte 11's top bit), the
  // data pointer at 0 and the size at 4.
  readString(view, address) {
    const flags = view.getUint8(address + 11);
    let data = address;
    let size = flags & 0x7f;
    if (flags & 0x80) {
      data = view.getUint32(address, true);
      size = view.getUint32(address + 4, true);
    }
    if (size > STRING_LIMIT || data + size > view.byteLength) return null;
    return new TextDecoder().decode(new Uint8Array(view.buffer, data, size));
  }

  cString(view, address) {
    const bytes = new Uint8Array(view.buffer);
    let end = address;
    while (end < bytes.length && bytes[end] && end - address < STRING_LIMIT)
      end++;
    return new TextDecoder().decode(bytes.subarray(address, end));
  }

  // An object of a class that the DWARF only declares, by the class's
  // name: its message where it is one of the standard exceptions that
  // carry one, else unreadable.
  readDeclared(view, name, address) {
    if (!MESSAGES.has(name)) return { unreadable: true };
    const text = this.cString(view, view.getUint32(address + 4, true));
    return {
      class: name,
      bases: [],
      fields: [["what()", { string: text }, 4]],
    };
  }

  // The vptr is the first word of a polymorphic class that has no
  // polymorphic base at offset 0; it holds the address of slot 0.
  readClass(view, type, address, depth) {
    if (type.declaration && MESSAGES.has(type.name))
      return this.readDeclared(view, type.name, address);
    const value = { class: type.name };
    const vptr = this.vptrOf(type);
    if (vptr !== null) {
      const table = view.getUint32(address + vptr, true);
      const owner = this.vtableClass.get(table);
      value.dynamic = owner ?? null;
      value.vtable = owner ? this.slots(owner, view, table) : [];
    }
    if (depth > 8) return value;
    value.bases = type.bases.map((base) => [
      base.type.name,
      this.readClass(
        view,
        this.definition(plainType(base.type)),
        address + base.offset,
        depth + 1,
      ),
      base.offset,
    ]);
    for (const base of value.bases) {
      delete base[1].dynamic;
      delete base[1].vtable;
    }
    value.fields = type.members
      .filter((member) => !member.artificial)
      .map((member) => [
        member.name,
        this.read(view, member.type, address + member.offset, depth + 1),
        member.offset,
      ]);
    return value;
  }

  vptrOf(type) {
    const own = type.members.find(
      (member) => member.artificial && /^_vptr\$/.test(member.name ?? ""),
    );
    if (own) return own.offset;
    for (const base of type.bases) {
      const found = this.vptrOf(this.definition(plainType(base.type)));
      if (found !== null) return base.offset + found;
    }
    return null;
  }

  // The vtable's slots: each virtual function of the class (or the base
  // that declares it) by slot number, named by the function the slot calls.
  // A virtual destructor has two slots, the second the deleting one, which
  // DWARF does not name: it is named as the first.
  slots(owner, view, table) {
    const type = this.classes.get(owner);
    const names = [];
    const collect = (each) => {
      for (const base of each.bases)
        collect(this.definition(plainType(base.type)));
      for (const item of each.virtuals)
        if (item.slot !== null) names[item.slot] = item.name;
    };
    if (type) collect(type);
    for (let slot = 1; slot < names.length; slot++)
      if (names[slot] === undefined && names[slot - 1]?.startsWith("~"))
        names[slot] = names[slot - 1];
    return Array.from(names, (name = null, slot) => {
      const index = this.table?.get(view.getUint32(table + 4 * slot, true));
      return [name, this.functionNames?.get(index) ?? null];
    });
  }
}
