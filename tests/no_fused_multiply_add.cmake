# Run by ctest on the aarch64 build: the signal path's objects hold no fused multiply-add. aarch64
# GCC contracts a * b + c into one instruction by default, which rounds once instead of twice and
# so changes the output's bits; -ffp-contract=off forbids it, and this proves the objects obey.
# Expects OBJECTS (the object files to read) and OBJDUMP.
cmake_minimum_required(VERSION 3.25)
set(fused "fmadd|fmsub|fnmadd|fnmsub|fmla|fmls")
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${object}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${OBJDUMP} failed on ${object}")
  endif()
  string(REGEX MATCHALL "\t(${fused})\t[^\n]*" found "${listing}")
  if(found)
    list(LENGTH found count)
    list(GET found 0 first)
    string(STRIP "${first}" first)
    message(FATAL_ERROR "${object}: ${count} fused multiply-add instructions, the first: ${first}")
  endif()
  string(REGEX MATCHALL "\tfmul\t" multiplies "${listing}")
  list(LENGTH multiplies count)
  message(STATUS "${object}: ${count} fmul, no fused multiply-add")
endforeach()
