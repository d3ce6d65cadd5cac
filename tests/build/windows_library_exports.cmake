# Run by ctest on the Windows build: a DLL's export and import tables as the Windows loader reads
# them, printed by the cross toolchain's objdump. It must export exactly its format's entry names
# (EXPORTS, sorted: the VST 2.4 entry point under its two names, the VST 3 factory with InitDll and
# ExitDll) and import from nothing but KERNEL32.dll and msvcrt.dll, which every Windows machine
# has: a DLL that imports anything else (libwinpthread-1.dll, libstdc++-6.dll) fails to load with
# error 126 where that file is missing. Expects LIBRARY, OBJDUMP, EXPORTS and CHECK (exports or
# imports).
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE tables RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${tables}")

set(export_names)
set(import_names)
set(in_names FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    list(APPEND export_names "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names FALSE)
  endif()
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    list(APPEND import_names "${CMAKE_MATCH_1}")
  endif()
endforeach()

if(CHECK STREQUAL "exports")
  list(SORT export_names)
  if(NOT export_names STREQUAL EXPORTS)
    message(FATAL_ERROR "${LIBRARY} exports [${export_names}], not exactly [${EXPORTS}]")
  endif()
  message(STATUS "exports: ${export_names}")
elseif(CHECK STREQUAL "imports")
  if(NOT "KERNEL32.dll" IN_LIST import_names)
    message(FATAL_ERROR "no import table read from ${LIBRARY}: [${import_names}]")
  endif()
  foreach(dll IN LISTS import_names)
    if(NOT dll MATCHES "^(KERNEL32|msvcrt)\\.dll$")
      message(FATAL_ERROR "${LIBRARY} imports ${dll}, which a Windows machine need not have")
    endif()
  endforeach()
  message(STATUS "imports: ${import_names}")
else()
  message(FATAL_ERROR "CHECK must be exports or imports")
endif()
