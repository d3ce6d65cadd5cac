# Run by ctest in the native build: configures (no build) a cross build with one of the toolchains
# of cmake/toolchains/, as the README's command does but without -DVARNIX_BUILD_TOOL=OFF
# -DVARNIX_BUILD_BENCH=OFF. It must succeed and leave out the tool and the benchmarks, which need
# libraries built for the target, and say so; configured again with both asked for, it must still
# succeed, warn that they are left out and keep them off. Where the toolchain's compiler or
# GoogleTest's sources are not installed (scripts/install-deps --cross installs both), the test
# reports itself skipped. Expects VARNIX_SOURCE_DIR, TOOLCHAIN, WORK_DIR and GENERATOR.
cmake_minimum_required(VERSION 3.25)

# The toolchain file only sets variables: read here, it names the compiler the configure would use.
include(${TOOLCHAIN})
find_program(cross_compiler NAMES ${CMAKE_CXX_COMPILER} NO_CACHE)
if(NOT cross_compiler)
  message("SKIPPED: ${CMAKE_CXX_COMPILER} is not installed (scripts/install-deps --cross)")
  return()
endif()
if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
  message("SKIPPED: GoogleTest's sources (/usr/src/googletest) are not installed "
          "(scripts/install-deps --cross)")
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})

function(configure_cross description)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${VARNIX_SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR}
                          -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} ${ARGN}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${description}: the configure failed\n${out}\n${err}")
  endif()
  file(STRINGS ${WORK_DIR}/CMakeCache.txt cache REGEX "^VARNIX_BUILD_(TOOL|BENCH):")
  foreach(part TOOL BENCH)
    if(NOT "VARNIX_BUILD_${part}:BOOL=OFF" IN_LIST cache)
      message(FATAL_ERROR "${description}: VARNIX_BUILD_${part} is not OFF (${cache})")
    endif()
  endforeach()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

configure_cross("Without the switches")
if(NOT out MATCHES "Cross build for [^\n]*: the varnix tool and the benchmarks are left out")
  message(FATAL_ERROR "Without the switches: no message says what is left out\n${out}")
endif()

configure_cross("With both asked for" -DVARNIX_BUILD_TOOL=ON -DVARNIX_BUILD_BENCH=ON)
foreach(part TOOL BENCH)
  if(NOT err MATCHES "VARNIX_BUILD_${part}=ON is not honoured in a cross build")
    message(FATAL_ERROR "With both asked for: no warning for VARNIX_BUILD_${part}\n${err}")
  endif()
endforeach()
