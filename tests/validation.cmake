# The validation battery: a validator's kind of abuse, through the built library as a host sees it, plus
# the checks that need their own process setup (threads, an allocation interposer, the DSP's own
# memory). Included from tests/CMakeLists.txt.
set(VARNIX_VALIDATION_DIR ${CMAKE_CURRENT_SOURCE_DIR}/validation)

# Long signal runs are shortened where the build is slow by design: sanitizers, no optimisation, or
# a cross build whose tests run under an emulator (the native build runs them in full).
if(VARNIX_SANITIZE OR VARNIX_TSAN OR CMAKE_BUILD_TYPE STREQUAL "Debug" OR CMAKE_CROSSCOMPILING)
  set(VARNIX_VALIDATION_SHORT_RUNS VARNIX_SHORT_RUNS=1)
else()
  set(VARNIX_VALIDATION_SHORT_RUNS "")
endif()

function(varnix_validation_executable name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${VARNIX_VALIDATION_DIR})
  target_link_libraries(${name} PRIVATE GTest::gtest_main varnix_test_host)
  target_compile_definitions(${name} PRIVATE ${VARNIX_VALIDATION_SHORT_RUNS})
endfunction()

varnix_validation_executable(varnix_validation_tests
  ${VARNIX_VALIDATION_DIR}/lifecycle_test.cpp
  ${VARNIX_VALIDATION_DIR}/block_rate_test.cpp
  ${VARNIX_VALIDATION_DIR}/parameter_fuzz_test.cpp
  ${VARNIX_VALIDATION_DIR}/state_test.cpp
  ${VARNIX_VALIDATION_DIR}/opcode_sweep_test.cpp
  ${VARNIX_VALIDATION_DIR}/signal_battery_test.cpp)
# The lifecycle tests compare the heap in use before and after; glibc's per-thread cache keeps
# freed blocks counted as in use, by amounts that shift with the process's own layout (even with
# the length of its command line), so these runs go without that cache.
if(NOT WIN32)
  set(VARNIX_VALIDATION_HEAP_ENVIRONMENT ENVIRONMENT GLIBC_TUNABLES=glibc.malloc.tcache_count=0)
endif()
gtest_discover_tests(varnix_validation_tests DISCOVERY_TIMEOUT 30
                     PROPERTIES TIMEOUT 600 ${VARNIX_VALIDATION_HEAP_ENVIRONMENT})

# The DSP's own pole memory under long silence, linked directly.
add_executable(varnix_validation_dsp_tests ${VARNIX_VALIDATION_DIR}/silent_pole_memory_test.cpp)
target_link_libraries(varnix_validation_dsp_tests PRIVATE GTest::gtest_main varnix_dsp varnix_flags)
target_compile_definitions(varnix_validation_dsp_tests PRIVATE ${VARNIX_VALIDATION_SHORT_RUNS})
gtest_discover_tests(varnix_validation_dsp_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 600)

# Threads: parameter writes, reads and instance scans while another thread processes. Part of the
# normal run; the ThreadSanitizer build (VARNIX_TSAN) runs it to find data races.
find_package(Threads REQUIRED)
varnix_validation_executable(varnix_thread_tests ${VARNIX_VALIDATION_DIR}/thread_test.cpp)
target_link_libraries(varnix_thread_tests PRIVATE Threads::Threads)
gtest_discover_tests(varnix_thread_tests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 600)

# The real-time rules, counted by an interposer preloaded in front of the C library. Sanitizer
# runtimes replace the same functions themselves, so those builds leave this out; on Windows,
# which has no preloading, the suite reports itself skipped. Under QEMU the variable is handed to
# the emulated program only.
if(WIN32)
  varnix_validation_executable(varnix_realtime_tests ${VARNIX_VALIDATION_DIR}/realtime_test.cpp)
  gtest_discover_tests(varnix_realtime_tests)
elseif(NOT VARNIX_SANITIZE AND NOT VARNIX_TSAN)
  add_library(varnix_realtime_interposer SHARED ${VARNIX_VALIDATION_DIR}/realtime_interposer.cpp)
  target_link_libraries(varnix_realtime_interposer PRIVATE varnix_flags ${CMAKE_DL_LIBS})
  # Function-local statics without guards: a guard could itself lock or allocate.
  target_compile_options(varnix_realtime_interposer PRIVATE -fno-threadsafe-statics)
  varnix_validation_executable(varnix_realtime_tests ${VARNIX_VALIDATION_DIR}/realtime_test.cpp)
  target_link_libraries(varnix_realtime_tests PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(varnix_realtime_tests varnix_realtime_interposer)
  add_test(NAME varnix_realtime_tests COMMAND varnix_realtime_tests)
  set(preload "LD_PRELOAD=$<TARGET_FILE:varnix_realtime_interposer>")
  if(CMAKE_CROSSCOMPILING)
    set(preload "QEMU_SET_ENV=${preload}")
  endif()
  set_tests_properties(varnix_realtime_tests PROPERTIES ENVIRONMENT "${preload}" TIMEOUT 120)
endif()
