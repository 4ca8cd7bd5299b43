# Run inside gdb (gdb -batch -x gdb_stops.py) on a native -g -O0 build of a
# demo: steps through the program line by line, into the lesson's functions
# only, and at each stop writes the frame's function, file and line and the
# value of each variable it sees, in the form trace_stops.mjs gives a trace.
# Settings come from the environment: STOPS_OUT, the JSON file to write,
# STOPS_FILES, the lesson's files separated by ":", and STOPS_INPUT, the file
# the program reads as its standard input, if any.
import json
import re
import os
import sys
import traceback

import gdb

lesson_files = os.environ["STOPS_FILES"].split(":")
out_path = os.environ["STOPS_OUT"]


def is_lesson(path):
    return any(path == name or path.endswith("/" + name) for name in lesson_files)


def short_name(frame):
    name = frame.name() or "?"
    return re.sub(r"\[abi:[^]]*\]", "", name.split("(")[0])


# address -> name of the objects that have a name: frame variables and
# statics, outermost first, so that a base at offset 0 is named by its object.
def named_objects(frame):
    names = {}
    frames = []
    at = frame
    while at is not None:
        frames.append(at)
        at = at.older()
    frames.reverse()
    depth = 0
    for each in frames:
        sal = each.find_sal()
        if not (sal.symtab and is_lesson(sal.symtab.filename)):
            continue
        for symbol, value in frame_symbols(each):
            if symbol.type.strip_typedefs().code in (
                gdb.TYPE_CODE_REF,
                gdb.TYPE_CODE_RVALUE_REF,
            ):
                continue
            if value.address is None:
                continue
            address = int(value.address)
            names.setdefault(address, f"{depth}:{short_name(each)}::{symbol.name}")
        depth += 1
    for address, name in statics.items():
        names.setdefault(address, name)
    return names


statics = {}


def remember_statics(frame):
    block = frame.block()
    function = short_name(frame)
    while block is not None and not block.is_global:
        for symbol in block:
            if symbol.is_variable and symbol.addr_class == gdb.SYMBOL_LOC_STATIC:
                value = symbol.value(frame)
                owner = (
                    f"{function}()::{symbol.name}"
                    if not block.is_static
                    else symbol.name
                )
                statics[int(value.address)] = "static:" + owner
        block = block.superblock


def frame_symbols(frame):
    result = []
    block = frame.block()
    seen = set()
    chain = []
    while block is not None:
        chain.append(block)
        if block.function is not None:
            break
        block = block.superblock
    for block in reversed(chain):
        for symbol in block:
            if not (symbol.is_argument or symbol.is_variable) or not symbol.name:
                continue
            if symbol.addr_class == gdb.SYMBOL_LOC_STATIC:
                continue
            if symbol.name in seen:
                continue
            seen.add(symbol.name)
            result.append((symbol, symbol.value(frame)))
    return result


def is_string(type_):
    return (type_.name or "").startswith("std::__cxx11::basic_string<char")


# Text is decoded as the trace decodes it (TextDecoder), bytes that are not
# UTF-8 replaced: an object not yet made holds whatever its memory held, and
# a strict decode of that raised UnicodeDecodeError, which ended the run.
def canonical(value, names, depth=0):
    type_ = value.type.strip_typedefs()
    code = type_.code
    if code == gdb.TYPE_CODE_BOOL:
        return {"bool": bool(int(value))}
    if code == gdb.TYPE_CODE_CHAR or (code == gdb.TYPE_CODE_INT and type_.sizeof == 1):
        return {"char": int(value) & 0xFF}
    if code == gdb.TYPE_CODE_INT:
        return int(value)
    if code == gdb.TYPE_CODE_FLT:
        return float(value)
    if code == gdb.TYPE_CODE_ENUM:
        return {"enum": str(value).split("::")[-1]}
    if code == gdb.TYPE_CODE_PTR:
        address = int(value)
        if address == 0:
            return {"pointer": None}
        target = type_.target().strip_typedefs()
        if target.sizeof == 1 and target.code in (
            gdb.TYPE_CODE_INT,
            gdb.TYPE_CODE_CHAR,
        ):
            return {"text": value.string(errors="replace")}
        return {"pointer": names.get(address, "?")}
    if code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
        address = int(value.referenced_value().address)
        return {"reference": names.get(address, "?")}
    if code == gdb.TYPE_CODE_ARRAY:
        low, high = type_.range()
        return {
            "array": [
                canonical(value[i], names, depth + 1) for i in range(low, high + 1)
            ]
        }
    if code == gdb.TYPE_CODE_STRUCT:
        if is_string(type_):
            length = int(value["_M_string_length"])
            try:
                text = value["_M_dataplus"]["_M_p"].string(
                    errors="replace", length=length
                )
                return {"string": text}
            except (gdb.error, OverflowError):
                return {"string": None}
        if (type_.name or "").startswith("std::vector<"):
            # libstdc++'s vector: its elements from _M_start up to
            # _M_finish, at most as many as the trace reads.
            impl = value["_M_impl"]
            start = impl["_M_start"]
            count = int(impl["_M_finish"] - start)
            return {
                "array": [
                    canonical((start + i).dereference(), names, depth + 1)
                    for i in range(min(count, 64))
                ]
            }
        if (type_.name or "").startswith("std::"):
            return {"library": type_.name.split("<")[0]}
        result = {"class": type_.name}
        polymorphic = has_vptr(type_)
        if polymorphic and depth == 0 or polymorphic and depth > 0:
            try:
                result["dynamic"] = value.dynamic_type.strip_typedefs().name
            except gdb.error:
                result["dynamic"] = None
        bases = []
        fields = []
        for field in type_.fields():
            if field.is_base_class:
                base = canonical(value[field], names, depth + 1)
                base.pop("dynamic", None)
                bases.append([field.type.strip_typedefs().name, base])
            elif field.artificial or (field.name or "").startswith("_vptr"):
                continue
            elif hasattr(field, "bitpos"):
                fields.append(
                    [field.name, canonical(value[field.name], names, depth + 1)]
                )
        result["bases"] = bases
        result["fields"] = fields
        return result
    return {"unreadable": True}


def older_frames(frame):
    frames = []
    while frame.older() is not None:
        frame = frame.older()
        frames.append(frame)
    return frames


def has_vptr(type_):
    for field in type_.fields():
        if (field.name or "").startswith("_vptr"):
            return True
        if field.is_base_class and has_vptr(field.type.strip_typedefs()):
            return True
    return False


def main():
    gdb.execute("set pagination off")
    gdb.execute("set confirm off")
    gdb.execute("set style enabled off")
    # The standard library's functions, compiled into the program from its
    # headers, and the console support are stepped over, as the trace has none.
    gdb.execute("skip -rfu ^std::")
    gdb.execute("skip -rfu ^__gnu_cxx::")
    gdb.execute('skip -rfu "^operator new"')
    gdb.execute("skip -fu finishOutput")
    gdb.execute("skip -fu waitForKeyPress")
    # A lesson function that a skipped one calls (a copy constructor that
    # std::make_unique runs) is stepped over with it; a breakpoint at each
    # lesson function stops there as the trace does.
    for name in lesson_files:
        gdb.execute(f"rbreak {os.path.basename(name)}:.", to_string=True)
    gdb.execute("break main")
    # gdb's step does not follow an exception into the handler that catches
    # it (it loses the step where the unwinder resumes): a catchpoint stops
    # where a handler begins, and the handler is stepped from there. A
    # cleanup that the unwinder runs on its way (a destructor's call) is
    # stepped as any call, but the frame it returns to, which only resumes
    # the unwinding, is not a stop: the exception is in flight.
    gdb.execute("catch throw")
    gdb.execute("catch rethrow")
    gdb.execute("catch catch")
    # What a demo reads comes from STOPS_INPUT, a file, if set.
    typed = os.environ.get("STOPS_INPUT")
    gdb.execute(f"run < {typed}" if typed else "run", to_string=True)
    stops = []
    unknown = 0
    # While an exception is in flight, the frames it is leaving (those
    # there were when it was thrown) take no stops.
    leaving = None
    while True:
        try:
            frame = gdb.selected_frame()
        except gdb.error:
            break
        name = frame.name() or ""
        if name == "__cxa_throw" or name == "__cxa_rethrow":
            leaving = older_frames(frame)
        elif name == "__cxa_begin_catch":
            leaving = None
            gdb.execute("finish", to_string=True)
            continue
        sal = frame.find_sal()
        if leaving is not None and frame in leaving:
            pass
        elif sal.symtab and is_lesson(sal.symtab.filename):
            remember_statics(frame)
            names = named_objects(frame)
            variables = []
            for symbol, value in frame_symbols(frame):
                if symbol.line == 0 and not symbol.is_argument:
                    continue  # written by the compiler, such as a range for's
                if not symbol.is_argument and symbol.line >= sal.line:
                    continue  # not yet initialised
                if value.is_optimized_out:
                    # gdb cannot tell: a by-value parameter whose address the
                    # native calling convention passed in a register
                    unknown += 1
                    variables.append([symbol.name, {"optimized_out": True}])
                    continue
                try:
                    variables.append([symbol.name, canonical(value, names)])
                except (gdb.error, OverflowError) as error:
                    variables.append([symbol.name, {"error": str(error)}])
            stops.append(
                {
                    "function": short_name(frame),
                    "file": sal.symtab.filename,
                    "line": sal.line,
                    "variables": variables,
                }
            )
        try:
            gdb.execute("step", to_string=True)
        except gdb.error:
            break
        if not gdb.selected_inferior().pid:
            break
        if len(stops) > 100000:
            break

    with open(out_path, "w") as out:
        json.dump({"stops": stops, "unknown": unknown}, out)


# gdb ends a batch run with status 0 even when its script raised, and so
# the error would go unseen: it is printed and the run ends with status 3.
try:
    main()
except BaseException:
    traceback.print_exc()
    sys.stderr.flush()
    gdb.execute("quit 3")
