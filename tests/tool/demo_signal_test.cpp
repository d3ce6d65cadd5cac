// The signal `generate` writes: a rising sweep at every rate, which never passes the Nyquist
// frequency and so never folds back down.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/test_audio.h"
#include "tests/support/tool_runner.h"

namespace varnix::test {
namespace {

// The sweep's frequency over each stretch of `seconds`, from its swings past ±0.1: the sweep's
// level is 0.25, the noise under it at most 0.03, too little to make a swing of its own.
std::vector<double> frequencies(const std::vector<double>& signal, int sampleRate, double seconds) {
    const auto stretch = static_cast<std::size_t>(seconds * sampleRate);
    std::vector<double> result;
    for (std::size_t begin = 0; begin + stretch <= signal.size(); begin += stretch) {
        int swings = 0;
        bool high = signal[begin] > 0.0;
        for (std::size_t i = begin + 1; i < begin + stretch; ++i)
            if (high ? signal[i] < -0.1 : signal[i] > 0.1) {
                high = !high;
                ++swings;
            }
        result.push_back(swings / 2.0 / seconds);
    }
    return result;
}

TEST(DemoSignal, TheSweepRisesToItsEndBelowHalfTheRate) {
    ScratchFolder folder;
    const struct {
        int rate;
        double end;  // where the sweep ends: 20 kHz, or 0.47 × the rate where that is lower
    } cases[] = {{8000, 3760.0}, {22050, 10363.5}, {44100, 20000.0}, {48000, 20000.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz");
        const std::string path = folder.file(std::to_string(c.rate) + ".wav");
        generateSignal(path, 4.0, 1, c.rate);
        // The last 50 ms hold the fade-out; the stretches end before it.
        std::vector<double> signal = readAudio(path).channel(0);
        signal.resize(signal.size() - static_cast<std::size_t>(0.05 * c.rate));
        const std::vector<double> measured = frequencies(signal, c.rate, 0.1);
        for (std::size_t k = 1; k < measured.size(); ++k)
            EXPECT_GE(measured[k], measured[k - 1] * 0.97) << "stretch " << k << " falls back";
        EXPECT_GT(measured.back(), 0.6 * c.end) << "swings near Nyquist are undercounted";
        EXPECT_LT(measured.back(), c.end);
    }
}

}  // namespace
}  // namespace varnix::test
