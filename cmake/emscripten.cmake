# The web preset's toolchain: Emscripten's own toolchain file, wherever this
# machine's emscripten is: EMSCRIPTEN_ROOT from the environment, or else the
# folder that em-config (installed beside emcc) names.
if(DEFINED ENV{EMSCRIPTEN_ROOT})
  set(emscripten_root $ENV{EMSCRIPTEN_ROOT})
else()
  find_program(EM_CONFIG em-config)
  if(NOT EM_CONFIG)
    message(FATAL_ERROR "Emscripten not found: put emcc on the PATH or set EMSCRIPTEN_ROOT")
  endif()
  execute_process(COMMAND ${EM_CONFIG} EMSCRIPTEN_ROOT
    OUTPUT_VARIABLE emscripten_root OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endif()
include(${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake)

# Debian's emscripten has no node_modules of its own: the acorn its linker
# runs is Debian's, in the folder of Debian's node packages, which node does
# not search unless told.
set(debian_node_packages /usr/share/nodejs)
if(NOT EXISTS ${emscripten_root}/node_modules
    AND EXISTS ${debian_node_packages}/acorn)
  set(CMAKE_CXX_LINKER_LAUNCHER
    ${CMAKE_COMMAND} -E env NODE_PATH=${debian_node_packages})
endif()
