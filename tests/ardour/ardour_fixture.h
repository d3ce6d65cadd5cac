// What the Ardour suites share: the skip when Ardour is missing, the input, and comparisons of
// stereo signals.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "tests/ardour/ardour_session.h"

namespace varnix::test {

// Two seconds at 48 kHz: short renders keep each session's steps to a few seconds.
inline const StereoSignal& harnessInput() {
    static const StereoSignal input = demoSignal(2.0);
    return input;
}

inline double largestDifference(const StereoSignal& a, const StereoSignal& b) {
    double largest = 0;
    for (std::size_t i = 0; i < std::min(a.left.size(), b.left.size()); ++i)
        largest = std::max({largest, std::fabs(double(a.left[i]) - b.left[i]),
                            std::fabs(double(a.right[i]) - b.right[i])});
    return largest;
}

inline double peak(const StereoSignal& signal) {
    double largest = 0;
    for (std::size_t i = 0; i < signal.left.size(); ++i)
        largest = std::max(
            {largest, std::fabs(double(signal.left[i])), std::fabs(double(signal.right[i]))});
    return largest;
}

// An exported file's samples, read back exactly: the data chunk of a 2-channel float WAV.
inline StereoSignal exportedSamples(const std::string& path) {
    const std::string data = wavData(path);
    StereoSignal signal;
    for (std::size_t at = 0; at + 8 <= data.size(); at += 8) {
        float left = 0;
        float right = 0;
        std::memcpy(&left, data.data() + at, 4);
        std::memcpy(&right, data.data() + at + 4, 4);
        signal.left.push_back(left);
        signal.right.push_back(right);
    }
    return signal;
}

class ArdourTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string missing = missingArdourPrograms();
        if (!missing.empty())
            GTEST_SKIP() << "Ardour 7.3 is not installed (missing " << missing
                         << "; scripts/install-deps --tests installs the Debian package ardour)";
    }
};

}  // namespace varnix::test
