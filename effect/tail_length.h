// How long the output rings on after the input stops, for the formats that report it (VST 3's
// getTailSamples, CLAP's tail). Measured from the impulse response of the signal path in double:
// the count is the first sample after which the absolute sum of the response that remains is below
// 1e-6, so that no full-scale input can leave anything above -120 dB behind it. The longest ringing
// of every setting tried (each band at 0, 0.5 or 1) is Sub at 1 with every other band at 0; the
// table holds that count plus a tenth, rounded up to a hundred. The denormal guard's floor (at
// most 5.1e-8, -146 dB) and the dither (below the last place of the float output) lie below that
// level, so a count is meaningful.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace varnix::effect {

// The answer for a rate outside the measured ones: the output may ring for as long as the host
// cares to listen.
inline constexpr std::uint32_t kInfiniteTail = std::numeric_limits<std::uint32_t>::max();

struct MeasuredTail {
    double rate;
    std::uint32_t samples;
};

// Measured: 2943, 3418, 4034, 4243, 6844, 7461, 17052, 19838 and 113825 samples.
inline constexpr std::array<MeasuredTail, 9> kMeasuredTails = {{{22050.0, 3300},
                                                                {32000.0, 3800},
                                                                {44100.0, 4500},
                                                                {48000.0, 4700},
                                                                {88200.0, 7600},
                                                                {96000.0, 8300},
                                                                {176400.0, 18800},
                                                                {192000.0, 21900},
                                                                {384000.0, 125300}}};

// The table's count at a rate it holds. Between two of its rates the ringing time is at most the
// longer of theirs (it falls from 22.05 kHz to about 96 kHz and rises again), so that time is
// taken at the rate in between. Outside the table: kInfiniteTail.
inline std::uint32_t tailSamples(double rate) noexcept {
    if (!(rate >= kMeasuredTails.front().rate && rate <= kMeasuredTails.back().rate))
        return kInfiniteTail;
    for (std::size_t i = 0; i < kMeasuredTails.size(); ++i) {
        const MeasuredTail& high = kMeasuredTails[i];
        if (rate == high.rate) return high.samples;
        if (rate < high.rate) {
            const MeasuredTail& low = kMeasuredTails[i - 1];
            const double seconds = std::max(low.samples / low.rate, high.samples / high.rate);
            return static_cast<std::uint32_t>(std::ceil(seconds * rate));
        }
    }
    return kInfiniteTail;
}

}  // namespace varnix::effect
