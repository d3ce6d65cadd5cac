// A measured magnitude response: log-spaced frequencies and one curve of dB values per setting.
// Plain data, shared by the measurement, the CSV and the plot.
#pragma once

#include <string>
#include <vector>

namespace varnix {

struct ResponseCurve {
    std::string label;
    std::vector<double> decibels;  // one per frequency
};

struct Response {
    std::string effectName;   // for the plot's title
    double sampleRate = 0.0;  // the rate measured at
    std::vector<double> frequencies;
    std::vector<ResponseCurve> curves;
};

}  // namespace varnix
