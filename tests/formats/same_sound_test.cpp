// Every format against the VST 2.4 build, both through their real entry points: for the same rate,
// band values in 0 ... 1 and rand seeding, each precision the format has gives the VST build's
// output to the bit, however the host splits its blocks and arranges its buffers. For the VST 2.4
// build itself the reference is a second instance, given each stretch in one call.
#include "tests/support/same_sound.h"

#include <gtest/gtest.h>

#include "tests/formats/formats.h"

namespace varnix::test {
namespace {

template <typename Format>
class SameSound : public ::testing::Test {};
TYPED_TEST_SUITE(SameSound, Formats, FormatNames);

TYPED_TEST(SameSound, EqualsTheVst2BuildOverEveryBlockSplit) {
    struct Case {
        double rate;
        std::size_t maxBlock;
        Buffers buffers;
        unsigned seed;
    };
    const Case cases[] = {
        {44100.0, 1, Buffers::separate, 1},      {44100.0, 17, Buffers::inPlace, 2},
        {48000.0, 512, Buffers::crosswise, 3},   {96000.0, 4096, Buffers::separate, 4},
        {22050.0, 64, Buffers::inPlace, 5},      {8000.0, 300, Buffers::separate, 6},
        {192000.0, 9000, Buffers::crosswise, 7}, {44100.0, 2, Buffers::crosswise, 8},
    };
    const std::size_t frames = 12000;
    forEachPrecision<TypeParam>([&]<typename T>() {
        for (const Case& c : cases) {
            const Stereo<T> in = testSignal<T>(frames, c.seed);
            const std::vector<Segment> segments = randomSegments(frames, 4, c.seed);
            Splitter splitter(c.seed, c.maxBlock);
            const Stereo<T> actual =
                formatOutput<TypeParam>(in, segments, c.rate, c.seed, splitter, c.buffers);
            const Stereo<T> expected = referenceOutput(in, segments, c.rate, c.seed);
            EXPECT_EQ(firstDifference(expected, actual), "")
                << kPrecisionName<T> << ", rate " << c.rate << ", runs up to " << c.maxBlock
                << " frames, " << nameOf(c.buffers);
        }
    });
}

// Both inputs on one array, as a host feeding a mono source to both channels does.
TYPED_TEST(SameSound, BothInputsOnOneArray) {
    const std::size_t frames = 2048;
    forEachPrecision<TypeParam>([&]<typename T>() {
        Stereo<T> in = testSignal<T>(frames, 31);
        in.right = in.left;
        const Stereo<T> expected = referenceOutput(in, {{frames, uniformBands(0.35f)}}, 48000.0, 4);

        typename TypeParam::Instance effect(48000.0, 4);
        setAllBands(effect, 0.35f);
        Stereo<T> out(frames);
        const std::vector<T> mono = in.left;
        effect.process(mono.data(), mono.data(), out.left.data(), out.right.data(),
                       static_cast<std::uint32_t>(frames));
        EXPECT_EQ(firstDifference(expected, out), "") << kPrecisionName<T>;
    });
}

}  // namespace
}  // namespace varnix::test
