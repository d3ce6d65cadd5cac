# Run by ctest, once per kernel of the signal path: the kernel's object may define its entry points
# (varnix::dsp::detail::<kernel>::run) and nothing else. Any inline or template code it emitted with
# external linkage (a weak symbol) could be chosen by the linker for the rest of the program too,
# and run a wider instruction set's code on a processor without it.
# Expects OBJECTS (the dsp library's object files), KERNEL (its name), SOURCE (its source file's
# name) and NM.
foreach(object IN LISTS OBJECTS)
  if(object MATCHES "[/\\\\]${SOURCE}\\.o(bj)?$")
    set(kernel_object ${object})
  endif()
endforeach()
if(NOT kernel_object)
  message(FATAL_ERROR "no object of ${SOURCE} among ${OBJECTS}")
endif()
execute_process(COMMAND ${NM} --defined-only --extern-only -C ${kernel_object}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${kernel_object}")
endif()
string(REGEX REPLACE "\n$" "" symbols "${symbols}")
string(REPLACE "\n" ";" symbols "${symbols}")
set(entries 0)
foreach(line IN LISTS symbols)
  if(line MATCHES " T varnix::dsp::detail::${KERNEL}::run\\(")
    math(EXPR entries "${entries} + 1")
  elseif(NOT line MATCHES " [A-Za-z] __(a|ub)san")
    list(APPEND unexpected "${line}")
  endif()
endforeach()
if(unexpected)
  list(JOIN unexpected "\n" text)
  message(FATAL_ERROR "the ${KERNEL} kernel's object defines more than its entry points:\n${text}")
endif()
if(NOT entries EQUAL 2)
  message(FATAL_ERROR "the ${KERNEL} kernel's object defines ${entries} entry points, not 2")
endif()
message(STATUS "${kernel_object}: only the ${KERNEL} kernel's entry points")
