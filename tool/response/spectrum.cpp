/*
 * Provides the frequency grid for a response and reads an impulse's spectrum on it.
 * magnitudeDecibels transforms the whole impulse once, then looks up each requested frequency
 * between its two nearest bins and converts the result to dB.
 */
#include "tool/response/spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace varnix {
namespace {

// Equals a magnitude of 1e-12; it stands in for the minus infinity that a zero magnitude would
// give.
constexpr double kFloorDecibels = -240.0;

struct FftwFree {
    void operator()(void* memory) const { fftw_free(memory); }
};

}  // namespace

// Equal ratios between neighbours: 10 to 1000 in 3 points gives 10, 100, 1000. The count must be
// at least 1, because back() needs an element.
std::vector<double> logSpacedFrequencies(double lowest, double highest, int count) {
    std::vector<double> frequencies(static_cast<std::size_t>(count));
    const double ratio = std::log(highest / lowest);
    for (int i = 0; i < count; ++i)
        frequencies[static_cast<std::size_t>(i)] = lowest * std::exp(ratio * i / (count - 1));
    frequencies.back() = highest;
    return frequencies;
}

std::vector<double> magnitudeDecibels(const std::vector<double>& impulse, double sampleRate,
                                      const std::vector<double>& frequencies) {
    const std::size_t size = impulse.size();
    // A real signal's spectrum is symmetric, so FFTW returns only the bins from 0 Hz up to half
    // the rate: 5 for 8 samples.
    const std::size_t bins = size / 2 + 1;
    std::unique_ptr<double[], FftwFree> input(
        static_cast<double*>(fftw_malloc(sizeof(double) * size)));
    std::unique_ptr<fftw_complex[], FftwFree> spectrum(
        static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * bins)));
    // FFTW_ESTIMATE plans without timing trials, so every run computes the same way.
    fftw_plan plan =
        fftw_plan_dft_r2c_1d(static_cast<int>(size), input.get(), spectrum.get(), FFTW_ESTIMATE);
    std::copy(impulse.begin(), impulse.end(), input.get());
    fftw_execute(plan);
    fftw_destroy_plan(plan);

    std::vector<double> magnitudes(bins);
    for (std::size_t k = 0; k < bins; ++k)
        magnitudes[k] = std::hypot(spectrum[k][0], spectrum[k][1]);

    std::vector<double> decibels;
    decibels.reserve(frequencies.size());
    const double binsPerHz = static_cast<double>(size) / sampleRate;
    for (double frequency : frequencies) {
        // Frequencies outside the spectrum take the value of its first or last bin. At the last
        // bin, above equals below, which keeps the index in range.
        const double position =
            std::clamp(frequency * binsPerHz, 0.0, static_cast<double>(bins - 1));
        const auto below = static_cast<std::size_t>(position);
        const std::size_t above = std::min(below + 1, bins - 1);
        const double fraction = position - static_cast<double>(below);
        // Interpolates the magnitude, not the dB: halfway between 1.0 and 0.5 is 0.75, about -2.5
        // dB.
        const double magnitude =
            magnitudes[below] + fraction * (magnitudes[above] - magnitudes[below]);
        decibels.push_back(magnitude > 0.0 ? std::max(kFloorDecibels, 20.0 * std::log10(magnitude))
                                           : kFloorDecibels);
    }
    return decibels;
}

}  // namespace varnix
