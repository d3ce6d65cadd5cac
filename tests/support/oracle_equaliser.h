// An independent transcription of the equaliser's arithmetic for tests to compare against: written
// from the algorithm's description, channel by channel, with its own data layout, so that a fault
// in the shipped code's slot bookkeeping or ordering does not cancel out.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace varnix::test {

struct OracleEqualiser {
    double prevOut[9][5][2] = {};
    double prevSlew[9][5][2] = {};
    std::uint32_t noise[2] = {1, 1};
    double freq[5] = {};
    double level[5] = {};
    double high = 0.0;

    // Seeds as the effect does at creation: 2^32 - rand(), redrawn while below 16386.
    void seedFromRand() {
        for (auto& n : noise) {
            n = 1;
            while (n < 16386)
                n = static_cast<std::uint32_t>(0x100000000ull - static_cast<unsigned>(std::rand()));
        }
    }

    static std::uint32_t xorshift(std::uint32_t s) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }

    void prepare(float sampleRate, const std::array<float, 6>& p) {
        const double rateScale = static_cast<double>(sampleRate) * 2.2675736961451248e-05;
        high = std::sqrt(static_cast<double>(p[0]) + 0.5);
        for (int k = 0; k < 5; ++k) level[k] = std::sqrt(static_cast<double>(p[k + 1]) + 0.5);
        const double factor = std::sqrt(rateScale) + rateScale * 0.5;
        const double offsets[5] = {0.85, 1.9, 4.1, 6.2, 7.7};
        for (int k = 0; k < 5; ++k) freq[k] = std::pow(0.564, factor + offsets[k]);
    }

    double pole(int pass, int stage, int c, double x) {
        const double f = freq[stage];
        const double p = prevOut[pass][stage][c];
        const double q = prevSlew[pass][stage][c];
        const double slew = ((x - p) + q) * f * 0.5;
        const double y = (q + p) * (1.0 - f) + f * x;
        prevOut[pass][stage][c] = y;
        prevSlew[pass][stage][c] = slew;
        return y;
    }

    double channel(int c, double x) {
        for (int pass = 0; pass < 9; ++pass) {
            double lp[5];
            lp[0] = pole(pass, 0, c, x);
            for (int k = 1; k < 5; ++k) lp[k] = pole(pass, k, c, lp[k - 1]);
            const double bands[5] = {lp[0] - lp[1], lp[1] - lp[2], lp[2] - lp[3], lp[3] - lp[4],
                                     lp[4]};
            double sum = (x - lp[0]) * high;
            for (int k = 0; k < 5; ++k) sum += bands[k] * level[k];
            x = sum;
        }
        return x;
    }

    double guard(int c, double x) const {
        return std::fabs(x) < 1.18e-23 ? static_cast<double>(noise[c]) * 1.18e-17 : x;
    }

    double sampleDouble(int c, double x) {
        const double y = channel(c, guard(c, x));
        noise[c] = xorshift(noise[c]);
        return y;
    }

    // At the end of a processing call a channel whose pole memory went non-finite, or beyond 1e30,
    // starts afresh.
    void endBlock() {
        for (int c = 0; c < 2; ++c) {
            bool finite = true;
            for (int j = 0; j < 9; ++j)
                for (int k = 0; k < 5; ++k)
                    finite = finite && std::fabs(prevOut[j][k][c]) <= 1e30 &&
                             std::fabs(prevSlew[j][k][c]) <= 1e30;
            if (finite) continue;
            for (int j = 0; j < 9; ++j)
                for (int k = 0; k < 5; ++k) prevOut[j][k][c] = prevSlew[j][k][c] = 0.0;
        }
    }

    float sampleFloat(int c, float in) {
        double y = channel(c, guard(c, static_cast<double>(in)));
        int e = 0;
        std::frexp(static_cast<double>(static_cast<float>(y)), &e);
        noise[c] = xorshift(noise[c]);
        y += std::pow(2.0, e + 62) * ((static_cast<double>(noise[c]) - 2147483647.0) * 5.5e-36);
        return static_cast<float>(y);
    }
};

// Runs one block through the transcription as the effect runs a call: the coefficients of this
// rate and these band values, every sample of both channels, then the end-of-call recovery.
template <typename T>
void oracleBlock(OracleEqualiser& oracle, float rate, const std::array<float, 6>& bands,
                 std::vector<T>& left, std::vector<T>& right) {
    oracle.prepare(rate, bands);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if constexpr (sizeof(T) == sizeof(double)) {
            left[i] = oracle.sampleDouble(0, left[i]);
            right[i] = oracle.sampleDouble(1, right[i]);
        } else {
            // The effect runs both channels' passes before either dither; the channels are
            // independent, so channel by channel gives the same bits.
            left[i] = oracle.sampleFloat(0, left[i]);
            right[i] = oracle.sampleFloat(1, right[i]);
        }
    }
    if (!left.empty()) oracle.endBlock();
}

}  // namespace varnix::test
