// Counts every allocation through operator new in the test program that links
// fast_path_allocations.cpp, which replaces the global allocation functions.
#pragma once

namespace varnix::test {

long allocationCount() noexcept;

}  // namespace varnix::test
