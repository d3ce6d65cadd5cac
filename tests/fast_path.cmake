# The shipped signal path against its per-sample reference form, for every kernel this processor
# runs. Included from tests/CMakeLists.txt.
add_executable(varnix_fast_path_tests ${CMAKE_CURRENT_SOURCE_DIR}/fast_path_test.cpp
                                      ${CMAKE_CURRENT_SOURCE_DIR}/fast_path_allocations.cpp)
target_link_libraries(varnix_fast_path_tests PRIVATE GTest::gtest_main varnix_dsp varnix_flags)
gtest_discover_tests(varnix_fast_path_tests DISCOVERY_TIMEOUT 30)
