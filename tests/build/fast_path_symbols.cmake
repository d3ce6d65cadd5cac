# Run by ctest: the AVX2 kernel's object may define its entry points and nothing else. Any inline
# or template code it emitted with external linkage (a weak symbol) could be chosen by the linker
# for the rest of the program too, and run AVX2 instructions on a processor without them.
# Expects OBJECTS (the dsp library's object files) and NM.
foreach(object IN LISTS OBJECTS)
  if(object MATCHES "lanes_avx2")
    set(kernel ${object})
  endif()
endforeach()
if(NOT kernel)
  message(FATAL_ERROR "no AVX2 kernel object among ${OBJECTS}")
endif()
execute_process(COMMAND ${NM} --defined-only --extern-only -C ${kernel}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${kernel}")
endif()
string(REGEX REPLACE "\n$" "" symbols "${symbols}")
string(REPLACE "\n" ";" symbols "${symbols}")
foreach(line IN LISTS symbols)
  if(NOT line MATCHES " T varnix::dsp::detail::runAvx2\\(" AND NOT line MATCHES " [A-Za-z] __(a|ub)san")
    list(APPEND unexpected "${line}")
  endif()
endforeach()
if(unexpected)
  list(JOIN unexpected "\n" text)
  message(FATAL_ERROR "the AVX2 kernel object defines more than its entry points:\n${text}")
endif()
message(STATUS "${kernel}: only the AVX2 entry points")
