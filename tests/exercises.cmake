# How the exercise check builds a patched copy of a demo as the demo itself
# is built: the same compile commands, and the demo's own objects for the
# sources that the patch leaves alone.

# A JSON array of the strings of a list that generator expressions give;
# empty strings stand for an empty list.
function(_demo_json_array out list)
  set(${out} "[\"$<JOIN:${list},\"$<COMMA> \">\"]" PARENT_SCOPE)
endfunction()

# Writes file, a JSON object:
#   {"compiler", "compiler_id", "sanitizers", "compile_commands", "launcher",
#    "programs": {NAME: {"objects", "link_objects", "link_flags", "link_libraries"}}}
# Each source compiles as compile_commands.json (which demo_add_program has
# CMake write) gives its command; launcher is what the answers' compiles are
# started through: the build's own CMAKE_CXX_COMPILER_LAUNCHER, else ccache
# where it is installed, so that an answer compiles once for every build
# folder and copy of the sources, while the demos themselves build as they
# always do. objects are the demo's own (its library's and its driver's),
# link_objects the object files of the console support it links,
# link_libraries the support's archives. Warnings are not made errors in the
# answers' compiles even where the demos' are: the check expects exactly the
# warnings an answer names, and no other, so it drops -Werror.
function(demo_write_exercise_builds file)
  # CMake's link line for a C++ program starts with the compile flags,
  # CMAKE_CXX_FLAGS and its configuration's (-fsanitize=, say, links the
  # sanitizer's runtime), then the linker flags: link_flags does the same.
  separate_arguments(cxx_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS}")
  separate_arguments(linker_flags UNIX_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
  set(config_flags)
  set(config_linker_flags)
  foreach(config IN ITEMS Debug Release RelWithDebInfo MinSizeRel)
    string(TOUPPER ${config} upper)
    separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS_${upper}}")
    list(APPEND config_flags "$<$<CONFIG:${config}>:${flags}>")
    separate_arguments(flags UNIX_COMMAND "${CMAKE_EXE_LINKER_FLAGS_${upper}}")
    list(APPEND config_linker_flags "$<$<CONFIG:${config}>:${flags}>")
  endforeach()

  set(launcher ${CMAKE_CXX_COMPILER_LAUNCHER})
  if(NOT launcher)
    find_program(DEMO_CCACHE ccache)
    mark_as_advanced(DEMO_CCACHE)
    if(DEMO_CCACHE)
      set(launcher ${DEMO_CCACHE})
    endif()
  endif()
  _demo_json_array(launcher "${launcher}")

  get_property(programs GLOBAL PROPERTY DEMO_PROGRAMS)
  set(entries)
  foreach(program IN LISTS programs)
    get_target_property(library ${program} DEMO_LIBRARY)
    set(entry "\"${program}\": {")
    _demo_json_array(objects "$<TARGET_OBJECTS:${library}>;$<TARGET_OBJECTS:${program}>")
    get_target_property(links ${program} LINK_LIBRARIES)
    list(REMOVE_ITEM links ${library})
    set(support_objects)
    set(support_libraries)
    foreach(link IN LISTS links)
      list(APPEND support_libraries "$<TARGET_LINKER_FILE:${link}>")
      list(APPEND support_objects "$<FILTER:$<TARGET_GENEX_EVAL:${link},$<TARGET_PROPERTY:${link},INTERFACE_LINK_LIBRARIES>>,INCLUDE,\\.(o|obj)$>")
    endforeach()
    _demo_json_array(link_objects "${support_objects}")
    _demo_json_array(link_libraries "${support_libraries}")
    _demo_json_array(link_flags "${cxx_flags};${config_flags};${linker_flags};${config_linker_flags};$<TARGET_PROPERTY:${program},LINK_OPTIONS>")
    string(APPEND entry "\"objects\": ${objects}, \"link_objects\": ${link_objects}, "
      "\"link_flags\": ${link_flags}, \"link_libraries\": ${link_libraries}}")
    list(APPEND entries "${entry}")
  endforeach()
  list(JOIN entries ",\n    " entries)
  file(GENERATE OUTPUT ${file} CONTENT "{
  \"compiler\": \"${CMAKE_CXX_COMPILER}\",
  \"compiler_id\": \"${CMAKE_CXX_COMPILER_ID}\",
  \"sanitizers\": \"${DEMO_SANITIZERS}\",
  \"compile_commands\": \"${PROJECT_BINARY_DIR}/compile_commands.json\",
  \"launcher\": ${launcher},
  \"programs\": {
    ${entries}
  }
}
")
endfunction()
