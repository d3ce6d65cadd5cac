/*
 * Moves whole sound files between disk and memory through libsndfile, makes sine signals, and
 * measures signals by FFTW spectrum or by sample difference. Samples are interleaved doubles in an
 * Audio, whether read or generated; channel() pulls out the single-channel vector that
 * bandEnergy() expects. Failure to open a file, or to set a tag, throws std::runtime_error.
 */
#include "tests/support/test_audio.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace varnix::test {

// Steps through the interleaved samples: with 2 channels, index 1 takes samples 1, 3, 5. Needs 0
// <= index < channels.
std::vector<double> Audio::channel(int index) const {
    std::vector<double> result;
    for (std::size_t i = static_cast<std::size_t>(index); i < samples.size();
         i += static_cast<std::size_t>(channels))
        result.push_back(samples[i]);
    return result;
}

Audio readAudio(const std::string& path) {
    // Zeroed because libsndfile expects format to be 0 when opening for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error("cannot read " + path);
    Audio audio;
    audio.channels = info.channels;
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    // A frame holds one sample per channel, so 100 stereo frames need 200 doubles, while the read
    // call counts frames.
    audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_double(file, audio.samples.data(), info.frames);
    for (int kind = SF_STR_TITLE; kind <= SF_STR_GENRE; ++kind)
        if (const char* text = sf_get_string(file, kind); text != nullptr) audio.tags[kind] = text;
    sf_close(file);
    return audio;
}

void writeAudio(const std::string& path, const Audio& audio) {
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.sampleRate;
    info.format = audio.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    for (const auto& [kind, text] : audio.tags)
        if (sf_set_string(file, kind, text.c_str()) != 0)
            throw std::runtime_error("cannot tag " + path + ": " + sf_strerror(file));
    sf_writef_double(file, audio.samples.data(), static_cast<sf_count_t>(audio.frames()));
    sf_close(file);
}

Audio sine(double frequency, double amplitude, double seconds, int sampleRate, int channels,
           int format) {
    Audio audio;
    audio.channels = channels;
    audio.sampleRate = sampleRate;
    audio.format = format;
    // A fractional frame is dropped: 6.6 frames become 6.
    const auto frames = static_cast<std::size_t>(seconds * sampleRate);
    for (std::size_t i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2.0 * std::numbers::pi * frequency *
                                                  static_cast<double>(i) / sampleRate);
        for (int c = 0; c < channels; ++c) audio.samples.push_back(value);
    }
    return audio;
}

// Unnormalised, over the non-negative frequencies only: a sine of amplitude 0.5 exactly on a bin
// of 48000 samples adds about (0.5 * 48000 / 2)^2 = 1.44e8.
double bandEnergy(const std::vector<double>& signal, int sampleRate, double lowHz, double highHz) {
    const std::size_t size = signal.size();
    std::vector<double> input = signal;
    std::vector<fftw_complex> spectrum(size / 2 + 1);
    // FFTW_ESTIMATE plans without touching the arrays; FFTW_MEASURE would overwrite the input
    // already filled.
    fftw_plan plan =
        fftw_plan_dft_r2c_1d(static_cast<int>(size), input.data(), spectrum.data(), FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
    double energy = 0.0;
    for (std::size_t k = 0; k < spectrum.size(); ++k) {
        const double frequency = static_cast<double>(k) * sampleRate / static_cast<double>(size);
        if (frequency >= lowHz && frequency < highHz)
            energy += spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
    }
    return energy;
}

double largestDifference(const std::vector<double>& a, const std::vector<double>& b) {
    // Infinite, so that unequal lengths exceed every finite tolerance.
    if (a.size() != b.size()) return INFINITY;
    double largest = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::fabs(a[i] - b[i]));
    return largest;
}

}  // namespace varnix::test
