# Helpers shared by every program folder. Settings are made per target, so a
# folder's CMakeLists.txt says everything about the targets it builds.

set(DEMO_SANITIZERS "" CACHE STRING
  "Sanitizers to build every target with, for example address,undefined")

# The one description of every demo that the tests and the web page read
# (see demo_add_program and demo_write_manifest).
set(DEMO_MANIFEST ${PROJECT_BINARY_DIR}/demos.json)

# C++17 without compiler extensions, the project's warnings, and the
# sanitizers when a build asks for them. CXX_EXTENSIONS does not reach MSVC's
# own extensions before CMake 4.6 (policy CMP0231), so /permissive- is asked
# for: without it MSVC binds a temporary to a non-const reference (with a
# warning, C4239), which the lessons say no compiler does.
function(demo_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_17)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE
    $<$<CXX_COMPILER_ID:MSVC>:/W4 /permissive->
    $<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-Wall -Wextra -Wpedantic>)
  if(MINGW)
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++)
  endif()
  if(DEMO_SANITIZERS)
    # clang 14 frees without the object's size unless asked to, and then
    # AddressSanitizer cannot see a delete through the wrong type, which
    # g++ reports.
    target_compile_options(${target} PRIVATE -fsanitize=${DEMO_SANITIZERS}
      -fno-sanitize-recover=all -fno-omit-frame-pointer
      $<$<CXX_COMPILER_ID:Clang>:-fsized-deallocation>)
    target_link_options(${target} PRIVATE -fsanitize=${DEMO_SANITIZERS})
  endif()
endfunction()

# A static library of the sources given, with its folder on the include path.
# Each program's classes are one, so the demo and its tests link the same code.
function(demo_add_library target)
  add_library(${target} STATIC ${ARGN})
  demo_target_defaults(${target})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# A JSON string holding text.
function(_demo_json_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# The answers to the "Try it" exercises of a demo's lesson, globbed like its
# golden cases from tests/exercises/NAME/, each named <item>-<short-name> after
# the number of its exercise in the list:
#
#   <exercise>.patch   the answer, a unified diff with paths from the project
#                      root (patch -p1) of the sources its item starts from:
#                      the lesson's, or the answer "start" names; none when
#                      the exercise changes only what is typed
#   <exercise>.out     the patched program's whole standard output, given
#   <exercise>.in      this standard input, or none
#   <exercise>.wasm32.out  where the page's own build (wasm32, 32-bit
#                      pointers) prints otherwise than a 64-bit one: its
#                      output, which the page checks
#   <exercise>.json    what else the answer says, all optional: "same_as": a
#                      golden case whose output it shares instead of .out, and
#                      its input too unless the answer has a .in of its own
#                      (the lines its item says to type); "warning": {"file", "line", "g++",
#                      "clang++"}, where the compile warns first and a part
#                      of each compiler's message (null where that compiler
#                      says nothing); "error": a list of such objects, the
#                      first error printed and others printed after it;
#                      "sanitizer": a part of what AddressSanitizer reports
#                      on the run; "start": the earlier answer of the same
#                      program whose sources the patch changes, where that
#                      is not the lesson's code
#   <exercise>.reason  instead of a patch: one line on why the answer is read,
#                      not run
#
# Sets out to the exercises' names and out_json to their manifest entries:
# {"name", "item", "start", "patch", "expected", "expected_wasm32", "input",
# "error", "warning", "sanitizer", "reason"}, paths relative to the project
# root, null where absent.
function(_demo_exercises name cases out out_json)
  set(folder ${PROJECT_SOURCE_DIR}/tests/exercises/${name})
  file(GLOB found CONFIGURE_DEPENDS ${folder}/*.patch ${folder}/*.reason
    ${folder}/*.json ${folder}/*.out)
  list(FILTER found EXCLUDE REGEX "\\.wasm32\\.out$")
  set(names)
  foreach(file IN LISTS found)
    get_filename_component(exercise ${file} NAME_WLE)
    list(APPEND names ${exercise})
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names COMPARE NATURAL)
  set(json "[]")
  set(patched)
  foreach(exercise IN LISTS names)
    set(where "${name}: exercise tests/exercises/${name}/${exercise}")
    if(NOT exercise MATCHES "^([0-9]+)-[a-z0-9-]+$")
      message(FATAL_ERROR "${where}: name it <item>-<short-name>, in lower case")
    endif()
    set(item ${CMAKE_MATCH_1})
    set(base ${folder}/${exercise})
    set(entry "{}")
    string(JSON entry SET "${entry}" name "\"${exercise}\"")
    string(JSON entry SET "${entry}" item ${item})
    foreach(key IN ITEMS start patch expected expected_wasm32 input error warning sanitizer reason)
      string(JSON entry SET "${entry}" ${key} null)
    endforeach()
    set(details "{}")
    if(EXISTS ${base}.json)
      file(READ ${base}.json details)
      string(JSON type ERROR_VARIABLE invalid TYPE "${details}")
      if(invalid OR NOT type STREQUAL "OBJECT")
        message(FATAL_ERROR "${where}.json: not a JSON object")
      endif()
    endif()
    if(EXISTS ${base}.reason)
      if(EXISTS ${base}.patch)
        message(FATAL_ERROR "${where}: a patch or a reason, not both")
      endif()
      file(STRINGS ${base}.reason reason)
      list(LENGTH reason lines)
      if(NOT lines EQUAL 1)
        message(FATAL_ERROR "${where}.reason: one line, please")
      endif()
      _demo_json_string(reason_json "${reason}")
      string(JSON entry SET "${entry}" reason "${reason_json}")
    else()
      if(EXISTS ${base}.patch)
        string(JSON entry SET "${entry}" patch
          "\"tests/exercises/${name}/${exercise}.patch\"")
        list(APPEND patched ${exercise})
      endif()
      string(JSON start ERROR_VARIABLE absent GET "${details}" start)
      if(NOT absent)
        if(NOT start IN_LIST patched OR start STREQUAL exercise)
          message(FATAL_ERROR
            "${where}.json: start ${start} is no earlier answer with a patch")
        elseif(NOT EXISTS ${base}.patch)
          message(FATAL_ERROR "${where}.json: a start needs a patch")
        endif()
        string(JSON entry SET "${entry}" start "\"${start}\"")
      endif()
      foreach(key IN ITEMS error warning sanitizer)
        string(JSON value ERROR_VARIABLE absent GET "${details}" ${key})
        if(NOT absent)
          string(JSON type TYPE "${details}" ${key})
          if(type STREQUAL "STRING")
            _demo_json_string(value "${value}")
          endif()
          string(JSON entry SET "${entry}" ${key} "${value}")
        endif()
      endforeach()
      string(JSON same_as ERROR_VARIABLE absent GET "${details}" same_as)
      set(expected)
      set(input)
      if(NOT absent)
        if(NOT same_as IN_LIST cases)
          message(FATAL_ERROR "${where}.json: same_as ${same_as} is no golden case")
        endif()
        set(expected tests/${name}/${same_as}.out)
        if(EXISTS ${base}.in)
          set(input tests/exercises/${name}/${exercise}.in)
        elseif(EXISTS ${PROJECT_SOURCE_DIR}/tests/${name}/${same_as}.in)
          set(input tests/${name}/${same_as}.in)
        endif()
      elseif(EXISTS ${base}.out)
        set(expected tests/exercises/${name}/${exercise}.out)
        if(EXISTS ${base}.in)
          set(input tests/exercises/${name}/${exercise}.in)
        endif()
      endif()
      string(JSON error_type ERROR_VARIABLE no_error TYPE "${details}" error)
      if(expected AND NOT no_error)
        message(FATAL_ERROR "${where}: an output or a compile error, not both")
      elseif(NOT expected AND no_error)
        message(FATAL_ERROR "${where}: no .out, same_as or error says what it gives")
      elseif(NOT no_error AND NOT EXISTS ${base}.patch)
        message(FATAL_ERROR "${where}: a compile error needs a patch")
      endif()
      if(expected)
        string(JSON entry SET "${entry}" expected "\"${expected}\"")
        if(EXISTS ${base}.wasm32.out)
          string(JSON entry SET "${entry}" expected_wasm32
            "\"tests/exercises/${name}/${exercise}.wasm32.out\"")
        endif()
      endif()
      if(input)
        string(JSON entry SET "${entry}" input "\"${input}\"")
      endif()
    endif()
    string(JSON length LENGTH "${json}")
    string(JSON json SET "${json}" ${length} "${entry}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
  set(${out_json} "${json}" PARENT_SCOPE)
endfunction()

# One demo, described once:
#
#   demo_add_program(NAME
#     LIBRARY lib FILES header source...   # its classes, in reading order
#     MAIN driver.cpp                      # the program itself, read last
#     [LINK other_library...]
#     LESSON README.md anchor              # its section of a lesson README
#     [INPUT_PROMPT "text"]                # it reads standard input after text
#     [TYPED_CASE case]                    # the golden case a person types
#     [PAUSES count])                      # its key-press pauses in a terminal
#
# It builds the library (which the unit tests link too) and the executable,
# into <build>/bin so a learner finds every demo in one place. Its golden
# cases are the files tests/NAME/<case>.out, each with the standard input
# <case>.in or none; the answers to its lesson's exercises are in
# tests/exercises/NAME (see _demo_exercises). Every fact lands in target properties of NAME (DEMO_*)
# and in the manifest that demo_write_manifest writes.
function(demo_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
    "LIBRARY;MAIN;INPUT_PROMPT;TYPED_CASE;PAUSES" "FILES;LINK;LESSON")
  foreach(required IN ITEMS LIBRARY FILES MAIN LESSON)
    if(NOT arg_${required})
      message(FATAL_ERROR "demo_add_program(${name}): ${required} is missing")
    endif()
  endforeach()
  list(LENGTH arg_LESSON length)
  if(NOT length EQUAL 2)
    message(FATAL_ERROR "demo_add_program(${name}): LESSON takes a README and an anchor")
  endif()
  list(GET arg_LESSON 0 readme)
  list(GET arg_LESSON 1 anchor)
  if(NOT arg_PAUSES)
    set(arg_PAUSES 0)
  endif()

  demo_add_library(${arg_LIBRARY} ${arg_FILES})
  add_executable(${name} ${arg_MAIN})
  demo_target_defaults(${name})
  # The exercise check compiles a changed source with the command that
  # compile_commands.json holds for it.
  set_target_properties(${arg_LIBRARY} ${name} PROPERTIES EXPORT_COMPILE_COMMANDS ON)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARY} ${arg_LINK} finish_output)
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  # The golden cases, globbed so a new pair of files is a new case.
  set(golden ${PROJECT_SOURCE_DIR}/tests/${name})
  file(GLOB expected_files CONFIGURE_DEPENDS ${golden}/*.out)
  if(NOT expected_files)
    message(FATAL_ERROR "${name}: no expected output (*.out) in ${golden}")
  endif()
  set(cases)
  set(cases_json "[]")
  foreach(expected IN LISTS expected_files)
    get_filename_component(case ${expected} NAME_WE)
    list(APPEND cases ${case})
    file(RELATIVE_PATH expected ${PROJECT_SOURCE_DIR} ${expected})
    _demo_json_string(expected_json ${expected})
    set(input_json null)
    if(EXISTS ${golden}/${case}.in)
      file(RELATIVE_PATH input ${PROJECT_SOURCE_DIR} ${golden}/${case}.in)
      _demo_json_string(input_json ${input})
    endif()
    string(JSON length LENGTH "${cases_json}")
    string(JSON cases_json SET "${cases_json}" ${length}
      "{\"name\": \"${case}\", \"expected\": ${expected_json}, \"input\": ${input_json}}")
  endforeach()
  if(arg_TYPED_CASE AND NOT arg_TYPED_CASE IN_LIST cases)
    message(FATAL_ERROR "${name}: TYPED_CASE ${arg_TYPED_CASE} is no golden case")
  endif()

  _demo_exercises(${name} "${cases}" exercises exercises_json)

  set(files_json "[]")
  foreach(file IN LISTS arg_FILES arg_MAIN)
    file(RELATIVE_PATH file ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${file})
    _demo_json_string(file_json ${file})
    string(JSON length LENGTH "${files_json}")
    string(JSON files_json SET "${files_json}" ${length} "${file_json}")
  endforeach()
  file(RELATIVE_PATH readme ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${readme})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})

  set(entry "{}")
  foreach(key IN ITEMS name folder readme anchor)
    _demo_json_string(value "${${key}}")
    string(JSON entry SET "${entry}" ${key} "${value}")
  endforeach()
  string(JSON entry SET "${entry}" executable "\"$<TARGET_FILE:${name}>\"")
  string(JSON entry SET "${entry}" files "${files_json}")
  set(prompt_json null)
  if(DEFINED arg_INPUT_PROMPT)
    _demo_json_string(prompt_json "${arg_INPUT_PROMPT}")
  endif()
  string(JSON entry SET "${entry}" input_prompt "${prompt_json}")
  set(typed_json null)
  if(arg_TYPED_CASE)
    _demo_json_string(typed_json ${arg_TYPED_CASE})
  endif()
  string(JSON entry SET "${entry}" typed_case "${typed_json}")
  string(JSON entry SET "${entry}" pauses ${arg_PAUSES})
  string(JSON entry SET "${entry}" cases "${cases_json}")
  string(JSON entry SET "${entry}" exercises "${exercises_json}")

  list(TRANSFORM arg_FILES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  set(linked ${arg_LINK} finish_output)
  set_target_properties(${name} PROPERTIES
    DEMO_LIBRARY ${arg_LIBRARY}
    DEMO_LINK "${linked}"
    DEMO_CASES "${cases}"
    DEMO_EXERCISES "${exercises}"
    DEMO_PAUSES ${arg_PAUSES}
    DEMO_FILES "${arg_FILES};${CMAKE_CURRENT_SOURCE_DIR}/${arg_MAIN}"
    DEMO_README ${PROJECT_SOURCE_DIR}/${readme}
    DEMO_MANIFEST_ENTRY "${entry}")
  if(DEFINED arg_INPUT_PROMPT)
    set_target_properties(${name} PROPERTIES DEMO_READS_INPUT ON)
  else()
    set_target_properties(${name} PROPERTIES DEMO_READS_INPUT OFF)
  endif()
  set_property(GLOBAL APPEND PROPERTY DEMO_PROGRAMS ${name})
endfunction()

# Writes DEMO_MANIFEST, the JSON list of every demo in the order they were
# added:
#   {"source_dir": ..., "programs": [{"name", "folder", "readme", "anchor",
#    "executable", "files", "input_prompt", "typed_case", "pauses",
#    "cases": [{"name", "expected", "input"}], "exercises": [{"name", "item",
#    "start", "patch", "expected", "expected_wasm32", "input", "error", "warning",
#    "sanitizer", "reason"}], "page_support"}]}
# Paths are relative to source_dir, but for the executable's. page_support
# lists the console support sources that the page's own build of the demo
# links: the DEMO_PAGE_SOURCES of each library it links (see console/).
function(demo_write_manifest)
  get_property(programs GLOBAL PROPERTY DEMO_PROGRAMS)
  set(programs_json "[]")
  foreach(program IN LISTS programs)
    get_target_property(entry ${program} DEMO_MANIFEST_ENTRY)
    get_target_property(libraries ${program} DEMO_LINK)
    set(support_json "[]")
    foreach(library IN LISTS libraries)
      get_target_property(sources ${library} DEMO_PAGE_SOURCES)
      if(NOT sources)
        message(FATAL_ERROR "${program} links ${library}, which has no DEMO_PAGE_SOURCES")
      endif()
      foreach(source IN LISTS sources)
        file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${source})
        _demo_json_string(source_json ${source})
        string(JSON length LENGTH "${support_json}")
        string(JSON support_json SET "${support_json}" ${length} "${source_json}")
      endforeach()
    endforeach()
    string(JSON entry SET "${entry}" page_support "${support_json}")
    string(JSON length LENGTH "${programs_json}")
    string(JSON programs_json SET "${programs_json}" ${length} "${entry}")
  endforeach()
  _demo_json_string(source_json ${PROJECT_SOURCE_DIR})
  set(manifest "{}")
  string(JSON manifest SET "${manifest}" source_dir "${source_json}")
  string(JSON manifest SET "${manifest}" programs "${programs_json}")
  file(GENERATE OUTPUT ${DEMO_MANIFEST} CONTENT "${manifest}\n")
endfunction()

# A target that runs every demo, one after another, with the terminal
# attached so the interactive ones can read the keyboard.
function(demo_add_run_all_target target)
  get_property(programs GLOBAL PROPERTY DEMO_PROGRAMS)
  set(commands)
  foreach(program IN LISTS programs)
    list(APPEND commands
      COMMAND ${CMAKE_COMMAND} -E echo ""
      COMMAND ${CMAKE_COMMAND} -E echo "-------- ${program} --------"
      COMMAND ${program})
  endforeach()
  add_custom_target(${target} ${commands}
    COMMENT "Running every demo" USES_TERMINAL VERBATIM)
endfunction()
