# Writes the man page as the built tool prints it (`varnix help --man`), from the same command
# definitions as its --help. Usage: cmake -DTOOL=varnix -DOUTPUT=varnix.1 -P VarnixManPage.cmake
execute_process(COMMAND ${TOOL} help --man OUTPUT_FILE ${OUTPUT}.new RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.new)
  message(FATAL_ERROR "${TOOL} help --man failed: ${result}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
