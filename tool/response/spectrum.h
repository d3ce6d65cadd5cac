// Spectra of impulse responses: the log-spaced frequency grid they are read on, and the magnitude
// of a real FFT, in dB, interpolated on that grid.
#pragma once

#include <vector>

namespace varnix {

std::vector<double> logSpacedFrequencies(double lowest, double highest, int count);

// |FFT(impulse)| in dB, interpolated at the given frequencies.
std::vector<double> magnitudeDecibels(const std::vector<double>& impulse, double sampleRate,
                                      const std::vector<double>& frequencies);

}  // namespace varnix
