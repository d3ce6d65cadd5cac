// Reading the CSV that `varnix response` writes: a header of labels and rows of numbers.
#pragma once

#include <string>
#include <vector>

namespace varnix::test {

struct ResponseTable {
    std::vector<std::string> labels;  // the curve labels, after frequency_hz
    std::vector<double> frequencies;
    std::vector<std::vector<double>> curves;  // curves[c][row], in dB

    double frequencyOfPeak(std::size_t curve) const;
    double largest(std::size_t curve) const;
    // Interpolation-free lookup: the row nearest to `frequency`.
    double at(std::size_t curve, double frequency) const;
};

// Fails the calling test (by throwing) when the file is missing or malformed.
ResponseTable readResponseCsv(const std::string& path);

}  // namespace varnix::test
