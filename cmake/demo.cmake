# Helpers shared by every program folder. Settings are made per target, so a
# folder's CMakeLists.txt says everything about the targets it builds.

set(DEMO_SANITIZERS "" CACHE STRING
  "Sanitizers to build every target with, for example address,undefined")

# C++17 without compiler extensions, the project's warnings, and the
# sanitizers when a build asks for them.
function(demo_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_17)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE
    $<$<CXX_COMPILER_ID:MSVC>:/W4>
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

# A demo executable: its driver source, linked with the libraries that follow
# it. Every demo lands in <build>/bin so a learner finds them all in one place.
function(demo_add_program name driver)
  add_executable(${name} ${driver})
  demo_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARGN} finish_output)
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  set_property(GLOBAL APPEND PROPERTY DEMO_PROGRAMS ${name})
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
