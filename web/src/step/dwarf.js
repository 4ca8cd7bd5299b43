// A reader of the DWARF (versions 4 and 5) that clang writes into a
// wasm32 module's custom sections, only as far as the tracer needs it: the
// functions with their parameters, variables and frame base, the types of
// these (base, class and struct with members and base classes, pointer,
// reference, array, typedef, const, enumeration), the statics, the line
// table, and what tells a vptr's class (each polymorphic class's `_vtable$`
// variable and its virtual functions' slots). Addresses are offsets in the
// Code section's contents, as clang writes them for wasm. The entries
// come decoded by dwarf_format.js; here they are given their meaning.

import { wasmSections } from "../shared/wasm.js";
import {
  AT,
  NO_ADDRESS,
  rangesOf,
  readFrameBase,
  readLines,
  readConstant,
  readLocation,
  readUnits,
  unitAddress,
} from "./dwarf_format.js";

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
            type.virtuals.push({
              name: child.attrs[AT.name],
              slot: readConstant(child.attrs[AT.vtable_elem_location]),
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
        unitAddress(custom, unit, index),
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
