// Sound files and spectra for the tests: reading what the tool wrote, writing test signals, and
// measuring energy in a band of frequencies.
#pragma once

#include <sndfile.h>

#include <map>
#include <string>
#include <vector>

namespace varnix::test {

struct Audio {
    int channels = 0;
    int sampleRate = 0;
    int format = 0;
    std::vector<double> samples;      // interleaved
    std::map<int, std::string> tags;  // text tags by libsndfile's kind (SF_STR_TITLE, ...)
    std::size_t frames() const {
        return channels == 0 ? 0 : samples.size() / static_cast<std::size_t>(channels);
    }
    std::vector<double> channel(int index) const;
};

Audio readAudio(const std::string& path);
void writeAudio(const std::string& path, const Audio& audio);

// The same sine on every channel.
Audio sine(double frequency, double amplitude, double seconds, int sampleRate, int channels,
           int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT);

// Sum of |X(f)|^2 over lowHz <= f < highHz of one channel's whole-signal spectrum.
double bandEnergy(const std::vector<double>& signal, int sampleRate, double lowHz, double highHz);

double largestDifference(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace varnix::test
