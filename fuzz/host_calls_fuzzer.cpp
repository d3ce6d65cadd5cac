// libFuzzer target: reads its input as a sequence of host calls on one effect instance, made
// in-process through the entry point and the record, and checks after each call what a host may
// rely on (the input's layout and the checks are in host_session.h). Built with AddressSanitizer
// and UndefinedBehaviorSanitizer, so any out-of-bounds access or undefined operation is a finding
// too.
#include <cstddef>
#include <cstdint>

#include "fuzz/host_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnix::fuzz;
    ++callCount.inputs;
    Reader in(data, size);
    Session session(in.byte());
    session.run(in);
    return 0;
}
