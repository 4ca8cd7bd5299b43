# Builds the six demos and runs them one after another in this terminal:
#
#   cmake -P cmake/run_demos.cmake
#
# A workflow preset would hand its steps no terminal, so the interactive demos
# could neither pause nor read the keyboard. Run as a script, CMake passes its
# own terminal down to the build, and the build's `demo` target passes it on
# to each program.
cmake_minimum_required(VERSION 3.25)

get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

foreach(step IN ITEMS "--preset;default" "--build;--preset;demo")
  execute_process(COMMAND "${CMAKE_COMMAND}" ${step}
    WORKING_DIRECTORY "${source_dir}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " shown "${step}")
    message(FATAL_ERROR "cmake ${shown} failed (${status})")
  endif()
endforeach()
