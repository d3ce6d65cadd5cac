// Interleaved audio flowing through the renderer, whether from a file, a generated signal or
// memory.
#pragma once

#include <cstdint>
#include <vector>

namespace varnix {

class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual int channels() const = 0;
    virtual double sampleRate() const = 0;
    virtual std::int64_t frames() const = 0;
    // Fills up to `frames` interleaved frames; answers how many it gave, 0 at the end.
    virtual std::int64_t read(double* interleaved, std::int64_t frames) = 0;
};

class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual void write(const double* interleaved, std::int64_t frames) = 0;
};

// A signal held in memory, for measurements.
class MemorySource : public AudioSource {
public:
    MemorySource(std::vector<double> interleaved, int channels, double sampleRate);
    int channels() const override { return channels_; }
    double sampleRate() const override { return sampleRate_; }
    std::int64_t frames() const override;
    std::int64_t read(double* interleaved, std::int64_t frames) override;

private:
    std::vector<double> samples_;
    int channels_;
    double sampleRate_;
    std::size_t position_ = 0;
};

class MemorySink : public AudioSink {
public:
    void write(const double* interleaved, std::int64_t frames) override;
    void setChannels(int channels) { channels_ = channels; }
    const std::vector<double>& samples() const { return samples_; }

private:
    int channels_ = 1;
    std::vector<double> samples_;
};

}  // namespace varnix
