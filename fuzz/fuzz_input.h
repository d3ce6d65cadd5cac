// What every fuzz target shares: the reader that takes its values from the input, a record cut
// short by the end of the input reading as zeros, and the report of a broken invariant, which
// ends the run so that libFuzzer keeps the input.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace varnix::fuzz {

[[noreturn]] inline void broken(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
    std::abort();
}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // The next sizeof(T) bytes, little-endian, as the bits of a T.
    template <typename T>
    T take() {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) bits |= std::uint64_t{byte()} << (8 * i);
        T value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A sample rate: the common ones, odd and absurd ones (1234.5678 and 1234567.8 Hz as a VST 3
// validator tries them, zero, negative, huge, tiny, NaN, infinite), or any double the input spells.
inline double readRate(Reader& in) {
    using limits = std::numeric_limits<double>;
    static const double table[] = {44100.0,
                                   48000.0,
                                   8000.0,
                                   96000.0,
                                   192000.0,
                                   384000.0,
                                   22050.0,
                                   768000.0,
                                   44100.5,
                                   1.0,
                                   0.0,
                                   -44100.0,
                                   1e300,
                                   1e-300,
                                   limits::quiet_NaN(),
                                   limits::infinity(),
                                   -limits::infinity(),
                                   1234.5678,
                                   1234567.8};
    const std::uint8_t pick = in.byte();
    if (pick < std::size(table)) return table[pick];
    return in.take<double>();
}

// Signals the targets feed, shared so that they mean the same in every target.
// Noise from a 32-bit xorshift seeded by one input byte, in -1 ... 1.
template <typename T>
void fillNoise(Reader& in, std::vector<T>& samples) {
    std::uint32_t s = in.byte() | 1u;
    for (auto& x : samples) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        x = static_cast<T>(static_cast<double>(s) / 2147483648.0 - 1.0);
    }
}

// A full-scale square wave whose half period (1 to 64 samples) one input byte gives.
template <typename T>
void fillSquare(Reader& in, std::vector<T>& samples) {
    const std::size_t half = in.byte() % 64 + 1;
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / half) % 2 ? T(-1) : T(1);
}

// A quiet sine with four samples of NaN or infinity, where and which the input says.
template <typename T>
void fillBurst(Reader& in, std::vector<T>& samples) {
    const std::size_t n = samples.size();
    const float bad = in.byte() % 2 ? std::numeric_limits<float>::quiet_NaN()
                                    : std::numeric_limits<float>::infinity();
    const std::size_t start = n ? in.byte() % n : 0;
    for (std::size_t i = 0; i < n; ++i)
        samples[i] = i >= start && i < start + 4
                         ? static_cast<T>(bad)
                         : static_cast<T>(0.1 * std::sin(0.01 * static_cast<double>(i)));
}

}  // namespace varnix::fuzz
