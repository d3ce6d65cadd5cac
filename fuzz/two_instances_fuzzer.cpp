// libFuzzer target: two effect instances on two threads at once, each driven by half of the input
// as the host-calls target drives one (host_session.h). Instances share nothing but the C
// library's rand, which only their creation draws from, so each half must give on its thread,
// beside the other, exactly what it gives alone: every answer, text and output sample, compared
// as one digest per instance. Creation is serialised (seeding rand and drawing from it), so that
// each instance's seeds are those its own half gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "fuzz/host_session.h"

namespace {

using namespace varnix::fuzz;

std::mutex creationLock;

std::uint64_t runHalf(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    Session session(in.byte(), &creationLock);
    session.run(in);
    return session.digest();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ++callCount.inputs;
    const std::size_t half = size / 2;
    const std::uint8_t* second = data + half;
    const std::size_t secondSize = size - half;

    const std::uint64_t aloneFirst = runHalf(data, half);
    const std::uint64_t aloneSecond = runHalf(second, secondSize);

    std::uint64_t besideFirst = 0;
    std::uint64_t besideSecond = 0;
    std::thread other([&] { besideSecond = runHalf(second, secondSize); });
    besideFirst = runHalf(data, half);
    other.join();

    if (besideFirst != aloneFirst || besideSecond != aloneSecond) {
        std::fprintf(stderr,
                     "invariant broken: an instance beside another gave other results "
                     "than alone (first half %s, second half %s)\n",
                     besideFirst == aloneFirst ? "same" : "differs",
                     besideSecond == aloneSecond ? "same" : "differs");
        std::abort();
    }
    return 0;
}
