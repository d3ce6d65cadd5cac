// The magnitude response of a plug-in setting: an impulse through a fresh, settled instance, a real
// FFT of what comes out, read off on log-spaced frequencies from 10 Hz to Nyquist.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "plugin_setup.h"
#include "render.h"

namespace varnix {

constexpr double kLowestFrequency = 10.0;
constexpr int kResponsePoints = 400;

struct ResponseCurve {
    std::string label;
    std::vector<double> decibels;  // one per frequency
};

struct Response {
    std::vector<double> frequencies;
    std::vector<ResponseCurve> curves;
};

std::vector<double> logSpacedFrequencies(double lowest, double highest, int count);

// |FFT(impulse)| in dB, interpolated at the given frequencies.
std::vector<double> magnitudeDecibels(const std::vector<double>& impulse, double sampleRate,
                                      const std::vector<double>& frequencies);

// The impulse response of the effect's first output to a unit impulse on every input (a centred
// signal), after the instance has run long enough for parameter smoothing to finish.
std::vector<double> measureImpulseResponse(const PluginLibrary& library, const PluginSetup& setup,
                                           double sampleRate, Precision precision);

// One line per frequency: the frequency, then each curve's dB, separated by `separator`.
std::string responseRows(const Response& response, char separator);

void writeResponseCsv(AtomicFile& file, const Response& response);

struct NamedSetting {
    std::string label;
    std::vector<ParameterAssignment> assignments;  // applied on top of the base setup
};

Response measureResponse(const PluginLibrary& library, const PluginSetup& base,
                         const std::vector<NamedSetting>& settings, double sampleRate,
                         Precision precision);

// The files a measurement goes to (an empty path: none), opened before measuring so that an
// unwritable path fails at once.
class ResponseOutputs {
public:
    ResponseOutputs(const std::string& csvPath, const std::string& pngPath);
    // The CSV first, then the picture: a failed picture still leaves the CSV, and says where it is.
    void write(const Response& response);

private:
    std::optional<AtomicFile> csv_;
    std::optional<AtomicFile> png_;
};

}  // namespace varnix
