// The measurement arithmetic behind `varnix response`: the frequency grid and FFT magnitudes of
// impulse responses whose exact response is known.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tool/response/response_table.h"
#include "tool/response/spectrum.h"

namespace varnix {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kLength = 4096;

// Fifty points make 49 equal steps on a log scale, so the ratio is 2400^(1/49), about 1.172. Both
// ends must be hit exactly, without rounding drift from repeated multiplication.
TEST(ResponseGrid, SpansTheRangeWithAConstantRatio) {
    const auto frequencies = logSpacedFrequencies(10.0, 24000.0, 50);
    ASSERT_EQ(frequencies.size(), 50u);
    EXPECT_DOUBLE_EQ(frequencies.front(), 10.0);
    EXPECT_DOUBLE_EQ(frequencies.back(), 24000.0);
    const double ratio = frequencies[1] / frequencies[0];
    for (std::size_t i = 1; i < frequencies.size(); ++i)
        EXPECT_NEAR(frequencies[i] / frequencies[i - 1], ratio, 1e-9) << i;
}

TEST(ResponseMagnitude, MatchesKnownFilters) {
    const auto frequencies = logSpacedFrequencies(10.0, kRate / 2.0, 64);
    struct Case {
        const char* name;
        std::vector<double> taps;
        double (*expectedDecibels)(double frequency);
    };
    // Halving the gain costs about 6.02 dB across the range, while a delay changes phase alone and
    // so stays at 0 dB.
    const Case cases[] = {
        {"unit impulse", {1.0}, [](double) { return 0.0; }},
        {"half gain", {0.5}, [](double) { return 20.0 * std::log10(0.5); }},
        {"delayed impulse", {0.0, 0.0, 0.0, 1.0}, [](double) { return 0.0; }},
        // Two-tap average: |H| = |cos(pi f / fs)|, a zero at Nyquist.
        {"two-tap average",
         {0.5, 0.5},
         [](double f) {
             // The clamp keeps the logarithm finite where the cosine vanishes, giving -240 dB at
             // worst.
             return 20.0 *
                    std::log10(std::max(1e-12, std::fabs(std::cos(std::numbers::pi * f / kRate))));
         }},
    };
    for (const auto& c : cases) {
        std::vector<double> impulse(kLength, 0.0);
        // The taps go at the start of a zeroed buffer, so the buffer is the filter's whole impulse
        // response and nothing is cut off.
        std::copy(c.taps.begin(), c.taps.end(), impulse.begin());
        const auto decibels = magnitudeDecibels(impulse, kRate, frequencies);
        ASSERT_EQ(decibels.size(), frequencies.size());
        // Stop short of Nyquist, where the average's zero makes dB unbounded.
        for (std::size_t i = 0; i + 1 < frequencies.size(); ++i)
            EXPECT_NEAR(decibels[i], c.expectedDecibels(frequencies[i]), 0.02)
                << c.name << " at " << frequencies[i];
    }
}

// The logarithm of zero is minus infinity, which would spoil a table or a plot, so silence must
// come out finite but still far below a real signal.
TEST(ResponseMagnitude, SilenceGivesTheFloorRatherThanMinusInfinity) {
    const std::vector<double> silence(kLength, 0.0);
    for (double value : magnitudeDecibels(silence, kRate, {100.0, 1000.0})) {
        EXPECT_TRUE(std::isfinite(value));
        EXPECT_LT(value, -200.0);
    }
}

TEST(ResponseCsv, QuotesLabelsThatHoldCommas) {
    Response response;
    response.frequencies = {10.0, 20.0};
    response.curves = {{"Bass=0.8", {1.0, 2.0}}, {"Bass=0.8,High=0.3", {-1.0, -2.5}}};
    // Each row joins one frequency with the values of both curves at that index, using three
    // decimals for the frequency and four for the decibels.
    EXPECT_EQ(responseRows(response, ','), "10.000,1.0000,-1.0000\n20.000,2.0000,-2.5000\n");
}

}  // namespace
}  // namespace varnix
