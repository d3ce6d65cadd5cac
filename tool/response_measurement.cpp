/*
 * Measures a plugin's frequency response and saves it. For each setting, measureResponse renders a
 * single impulse through the plugin, transforms what comes out and stores the dB values as one
 * curve; the curves share one frequency grid. ResponseOutputs then writes the result as a CSV, a
 * picture or both, and falls back to a CSV when the picture fails.
 */
#include "response.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "atomic_file.h"
#include "response_plot.h"
#include "tool_error.h"

namespace varnix {
namespace {

// Half a second of silence lets smoothed parameters reach their targets; the impulse response is
// then read over at least a second, a resolution under 1 Hz at any rate, fine enough for 10 Hz.
constexpr double kSettleSeconds = 0.5;
// Lowest level reported, a magnitude of 1e-12. It keeps silent bins finite, so the table never
// holds minus infinity.
constexpr double kFloorDecibels = -240.0;

// Doubles from 1, so a rate of 44100 gives 65536, and a value of 1 or less gives 1.
std::size_t powerOfTwoAtLeast(double value) {
    std::size_t size = 1;
    while (static_cast<double>(size) < value) size <<= 1;
    return size;
}

std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Memory from fftw_malloc has to go back through fftw_free; the default delete[] of unique_ptr
// would not match it.
struct FftwFree {
    void operator()(void* memory) const { fftw_free(memory); }
};

}  // namespace

std::vector<double> logSpacedFrequencies(double lowest, double highest, int count) {
    std::vector<double> frequencies(static_cast<std::size_t>(count));
    const double ratio = std::log(highest / lowest);
    for (int i = 0; i < count; ++i)
        frequencies[static_cast<std::size_t>(i)] = lowest * std::exp(ratio * i / (count - 1));
    // The exponential of a logarithm can miss the upper limit by a rounding error, so the last
    // point is set exactly.
    frequencies.back() = highest;
    return frequencies;
}

std::vector<double> magnitudeDecibels(const std::vector<double>& impulse, double sampleRate,
                                      const std::vector<double>& frequencies) {
    const std::size_t size = impulse.size();
    const std::size_t bins = size / 2 + 1;
    std::unique_ptr<double[], FftwFree> input(
        static_cast<double*>(fftw_malloc(sizeof(double) * size)));
    std::unique_ptr<fftw_complex[], FftwFree> spectrum(
        static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * bins)));
    // FFTW_ESTIMATE plans without timing trials, so every run computes the same way.
    fftw_plan plan =
        fftw_plan_dft_r2c_1d(static_cast<int>(size), input.get(), spectrum.get(), FFTW_ESTIMATE);
    // Copied after planning because FFTW planners may overwrite their arrays under flags other
    // than FFTW_ESTIMATE; this order holds whichever flag is used.
    std::copy(impulse.begin(), impulse.end(), input.get());
    fftw_execute(plan);
    fftw_destroy_plan(plan);

    std::vector<double> magnitudes(bins);
    for (std::size_t k = 0; k < bins; ++k)
        magnitudes[k] = std::hypot(spectrum[k][0], spectrum[k][1]);

    std::vector<double> decibels;
    decibels.reserve(frequencies.size());
    // Converts Hz to a fractional bin number: with 65536 samples at 44100 Hz, 1000 Hz lies at
    // about bin 1486.08, so bins 1486 and 1487 are blended with weights of 0.92 and 0.08.
    const double binsPerHz = static_cast<double>(size) / sampleRate;
    for (double frequency : frequencies) {
        const double position =
            std::clamp(frequency * binsPerHz, 0.0, static_cast<double>(bins - 1));
        const auto below = static_cast<std::size_t>(position);
        const std::size_t above = std::min(below + 1, bins - 1);
        const double fraction = position - static_cast<double>(below);
        const double magnitude =
            magnitudes[below] + fraction * (magnitudes[above] - magnitudes[below]);
        // The zero test comes before the logarithm, and the floor also holds for tiny non-zero
        // magnitudes.
        decibels.push_back(magnitude > 0.0 ? std::max(kFloorDecibels, 20.0 * std::log10(magnitude))
                                           : kFloorDecibels);
    }
    return decibels;
}

// Renders silence, one sample of 1.0 and silence again, then returns the output from the impulse
// onwards. At 44100 Hz that is 22050 settling samples followed by 65536 measured ones.
std::vector<double> measureImpulseResponse(const PluginLibrary& library, const PluginSetup& setup,
                                           double sampleRate, Precision precision) {
    const auto settle = static_cast<std::size_t>(kSettleSeconds * sampleRate);
    const std::size_t length = powerOfTwoAtLeast(sampleRate);
    std::vector<double> signal(settle + length, 0.0);
    signal[settle] = 1.0;

    RenderOptions options;
    options.precision = precision;
    options.showProgress = false;
    Renderer renderer(library, setup, 1, sampleRate, options);
    MemorySource source(std::move(signal), 1, sampleRate);
    MemorySink sink;
    sink.setChannels(renderer.outputChannels());
    renderer.run(source, sink);

    std::vector<double> impulse(length);
    const auto channels = static_cast<std::size_t>(renderer.outputChannels());
    // Output samples are interleaved, so stepping by the channel count picks the first channel;
    // with two channels and a settle of 22050, reading starts at index 44100. The sink must hold
    // at least settle + length frames.
    for (std::size_t i = 0; i < length; ++i) impulse[i] = sink.samples()[(settle + i) * channels];
    return impulse;
}

std::string responseRows(const Response& response, char separator) {
    std::string text;
    char number[32];
    // The row number indexes both the frequencies and every curve's values, so these must line up;
    // measureResponse ensures it by computing each curve on the same grid.
    for (std::size_t i = 0; i < response.frequencies.size(); ++i) {
        std::snprintf(number, sizeof number, "%.3f", response.frequencies[i]);
        text += number;
        for (const auto& curve : response.curves) {
            std::snprintf(number, sizeof number, "%c%.4f", separator, curve.decibels[i]);
            text += number;
        }
        text += '\n';
    }
    return text;
}

void writeResponseCsv(AtomicFile& file, const Response& response) {
    std::string text = "frequency_hz";
    for (const auto& curve : response.curves) {
        text += ',';
        text += csvField(curve.label);
    }
    text += '\n';
    text += responseRows(response, ',');
    // Everything is formatted before the first write, and the commit comes last, once writeAll has
    // returned.
    file.writeAll(text.data(), text.size());
    file.commit();
}

Response measureResponse(const PluginLibrary& library, const PluginSetup& base,
                         const std::vector<NamedSetting>& settings, double sampleRate,
                         Precision precision) {
    Response response;
    // The grid ends at half the sample rate, the highest frequency the spectrum holds, and is
    // filled before the loop because every curve is read on it.
    response.frequencies =
        logSpacedFrequencies(kLowestFrequency, sampleRate / 2.0, kResponsePoints);
    for (const auto& setting : settings) {
        // A fresh copy for each setting keeps one curve's assignments out of the next. The
        // setting's own assignments follow those of the base.
        PluginSetup setup = base;
        setup.assignments.insert(setup.assignments.end(), setting.assignments.begin(),
                                 setting.assignments.end());
        const auto impulse = measureImpulseResponse(library, setup, sampleRate, precision);
        response.curves.push_back(
            {setting.label, magnitudeDecibels(impulse, sampleRate, response.frequencies)});
    }
    return response;
}

// An empty path leaves its output unset, and write() later tests for that to decide what to
// produce.
ResponseOutputs::ResponseOutputs(const std::string& csvPath, const std::string& pngPath) {
    if (!csvPath.empty()) csv_.emplace(csvPath);
    if (!pngPath.empty()) png_.emplace(pngPath);
}

void ResponseOutputs::write(const Response& response) {
    // The CSV is written and committed before plotting starts, so a failed plot cannot cost the
    // numbers.
    if (csv_) writeResponseCsv(*csv_, response);
    if (!png_) return;
    try {
        plotResponse(response, *png_);
    } catch (const ToolError& error) {
        // The numbers are kept even when no CSV was asked for: beside the picture, as NAME.csv.
        if (!csv_) {
            // Only the extension changes: out/eq.png gives out/eq.csv in the same directory.
            csv_.emplace(std::filesystem::path(png_->path()).replace_extension(".csv").string());
            writeResponseCsv(*csv_, response);
        }
        // The failure is still reported, under its original code, with the CSV's path added; csv_
        // is set by now in either case.
        throw ToolError(error.code(), std::string(error.what()) + " (the CSV was written to " +
                                          csv_->path() + ")");
    }
}

}  // namespace varnix
