# Every build command of the README and of .ci/run sets how many compilers run at once: a bare
# -j has no limit, and on a small machine the compilers it starts run it out of memory. The
# README's test command is also the one .ci/run runs, word for word.
# Usage: cmake -DVARNIX_SOURCE_DIR=... -P bounded_build_commands.cmake
foreach(name README.md .ci/run)
  file(STRINGS ${VARNIX_SOURCE_DIR}/${name} lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "(cmake --build|ctest|ctest-wine)[^&]* -j( |$|&)")
      message(SEND_ERROR "${name}: a parallel level without a limit: ${line}")
    endif()
  endforeach()
endforeach()

file(STRINGS ${VARNIX_SOURCE_DIR}/README.md readme REGEX "^scripts/install-deps --tests && ")
# .ci/run runs it in a subshell, so that a failure anywhere in it ends the run.
file(STRINGS ${VARNIX_SOURCE_DIR}/.ci/run ci REGEX "^\\(?scripts/install-deps --tests && ")
string(REGEX REPLACE "^\\((.*)\\)$" "\\1" ci "${ci}")
if(NOT readme OR NOT readme STREQUAL ci)
  message(SEND_ERROR "the README's test command (${readme}) is not the one .ci/run runs (${ci})")
endif()
