# Run by ctest: no object file of the signal path or the plug-ins holds a fused multiply-add
# instruction. Contracting a multiply and an add into one rounding changes the results' bits; the
# build forbids it (-ffp-contract=off; aarch64 GCC contracts by default without it), and this
# checks what the compiler actually emitted, object by object. KERNEL_SOURCES are the kernels'
# sources (the kernel list of dsp/CMakeLists.txt): each one's object must be among OBJECTS, so that
# no kernel escapes the check. The objects of EXEMPT (kernels that the list says use fused
# multiply-add only as an exact addition, fma(x, 1.0, y)) are not checked; none is today. PROBE is
# an object that holds one on purpose: it must be found, so that a disassembler or pattern that
# sees nothing cannot pass.
# Expects OBJECTS, KERNEL_SOURCES, PROBE, OBJDUMP, PROCESSOR (x86_64 or aarch64) and optionally
# EXEMPT.
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)
if(PROCESSOR STREQUAL "aarch64")
  # Scalar fmadd, fmsub, fnmadd, fnmsub and the vector fmla, fmls, as objdump prints them.
  set(fma_pattern "\t(fn?m(add|sub)|fml[as])\t")
else()
  # FMA3 (vfmadd132pd ..., vfnmsub231sd, vfmaddsub..., vfmsubadd...) and FMA4 (vfmaddpd ...).
  set(fma_pattern "[ \t]v?f(n?m(add|sub)|maddsub|msubadd)[0-9]*[ps][sd][ \t]")
endif()

function(fused_lines object out)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${object}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${OBJDUMP} failed on ${object}")
  endif()
  string(REGEX MATCHALL "[^\n]*${fma_pattern}[^\n]*" found "${listing}")
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

fused_lines(${PROBE} probe)
if(NOT probe)
  message(FATAL_ERROR "the fused multiply-add in ${PROBE} was not found: the check is blind")
endif()

# The object of a source file, by its name.
function(object_of source out)
  set(${out} "" PARENT_SCOPE)
  foreach(object IN LISTS OBJECTS)
    if(object MATCHES "[/\\\\]${source}\\.o(bj)?$")
      set(${out} ${object} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

set(exempt_objects "")
foreach(source IN LISTS KERNEL_SOURCES)
  object_of(${source} object)
  if(NOT object)
    message(FATAL_ERROR "the kernel ${source} has no object among ${OBJECTS}")
  endif()
  if(source IN_LIST EXEMPT)
    list(APPEND exempt_objects ${object})
  endif()
endforeach()

set(checked 0)
foreach(object IN LISTS OBJECTS)
  if(object IN_LIST exempt_objects)
    continue()
  endif()
  fused_lines(${object} found)
  math(EXPR checked "${checked} + 1")
  if(found)
    list(GET found 0 first)
    list(LENGTH found count)
    list(APPEND offenders "${object}: ${count}, first: ${first}")
  endif()
endforeach()
if(checked EQUAL 0)
  message(FATAL_ERROR "no object files to check")
endif()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "fused multiply-add in:\n${text}")
endif()
message(STATUS "${checked} object files without fused multiply-add")
