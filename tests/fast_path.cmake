# The shipped signal path against its per-sample reference form, for every kernel this processor
# runs. Included from tests/CMakeLists.txt.
add_executable(varnix_fast_path_tests ${CMAKE_CURRENT_SOURCE_DIR}/fast_path_test.cpp
                                      ${CMAKE_CURRENT_SOURCE_DIR}/fast_path_allocations.cpp)
target_link_libraries(varnix_fast_path_tests PRIVATE GTest::gtest_main varnix_dsp varnix_test_support)
gtest_discover_tests(varnix_fast_path_tests DISCOVERY_TIMEOUT 30)

if(VARNIX_WITH_AVX2_KERNEL)
  add_test(NAME FastPath.Avx2KernelDefinesOnlyItsEntryPoints
           COMMAND ${CMAKE_COMMAND} "-DOBJECTS=$<TARGET_OBJECTS:varnix_dsp>" -DNM=${CMAKE_NM}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/fast_path_symbols.cmake)
endif()

# The objects of the signal path and of the plug-ins, disassembled: no fused multiply-add in any.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(varnix_fma_processor x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(varnix_fma_processor aarch64)
else()
  set(varnix_fma_processor "")
  message(STATUS "No fused multiply-add check for ${CMAKE_SYSTEM_PROCESSOR}: its mnemonics are not known")
endif()
if(varnix_fma_processor)
  set(varnix_shipped_objects $<TARGET_OBJECTS:varnix_dsp> $<TARGET_OBJECTS:varnix_plugin_objects>)
  if(TARGET varnix_lv2)
    list(APPEND varnix_shipped_objects $<TARGET_OBJECTS:varnix_lv2>)
  endif()
  add_library(varnix_fused_multiply_add_probe OBJECT
              ${CMAKE_CURRENT_SOURCE_DIR}/fused_multiply_add_probe.cpp)
  if(varnix_fma_processor STREQUAL "x86_64")
    target_compile_options(varnix_fused_multiply_add_probe PRIVATE -mfma)
  endif()
  add_test(NAME FastPath.NoObjectHoldsAFusedMultiplyAdd
           COMMAND ${CMAKE_COMMAND}
                   "-DOBJECTS=${varnix_shipped_objects}"
                   "-DPROBE=$<TARGET_OBJECTS:varnix_fused_multiply_add_probe>"
                   -DOBJDUMP=${CMAKE_OBJDUMP} -DPROCESSOR=${varnix_fma_processor}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/fused_multiply_add.cmake)
endif()
