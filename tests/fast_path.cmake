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
