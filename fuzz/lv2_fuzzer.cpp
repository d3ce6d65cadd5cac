// libFuzzer target: the LV2 plug-in in-process, its code (lv2/varnix_lv2.cpp) compiled into this
// executable and reached through lv2_descriptor as a host reaches it. The input is a sequence of
// host calls on one instance: instantiation at any rate, ports connected to nothing, to buffers
// of their own or to buffers shared with other ports (inputs and outputs the same, also
// crosswise), control values in and out of range, NaN and infinities, runs of any length up to
// 4096 frames, activate, deactivate and cleanup. Every run is also made on a twin instance,
// created after the same seed, whose ports each have a buffer of their own holding what the
// instance's port held; the outputs must agree bit for bit, so sharing buffers changes nothing.
// After a run no buffer but an output is written, none at all with no frames or an audio port
// left unconnected, and finite input gives finite output wherever the rate is not NaN or
// negative. Buffers are exactly as long as the run, so a read or write past them is a report.
//
// Input: one byte seeding the C library's rand, a rate (see readRate), then records, each an
// operation byte (modulo 7) and that operation's bytes; a record cut short is read as zeros:
//   0 connect     u8 port (modulo 12: 0 ... 3 audio, 4 ... 9 controls, 10 and 11 none), u8 what
//                 to (audio: modulo 5, none or one of four buffers; controls: modulo 9, none or one
//                 of eight values)
//   1 value       u8 control value (modulo 8), value (see readValue)
//   2 signal      u8 buffer (modulo 4), u8 kind and its bytes (see fill)
//   3 run         u16 frames (modulo 4097)
//   4 activate    5 deactivate
//   6 again       cleanup, a seed byte, a rate, a new instance (and twin) with no port connected
#include <lv2/core/lv2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tests/support/sample_bits.h"

namespace {

using varnix::fuzz::broken;
using varnix::fuzz::Reader;
using varnix::fuzz::readRate;

using varnix::test::sameBits;

constexpr int kOperations = 7;
constexpr std::uint32_t kAudioPorts = 4;
constexpr std::uint32_t kControlPorts = 6;
constexpr std::uint32_t kPortsTried = 12;  // the ten ports and two that do not exist
constexpr std::size_t kBuffers = 4;
constexpr std::size_t kValues = 8;
constexpr std::size_t kUnconnected = std::numeric_limits<std::size_t>::max();
// Input samples beyond this may overflow a float output even with every gain in range, as in the
// host-calls target.
constexpr double kLoudInput = 1e6;

// A byte below the table's size picks a value; any other is followed by the raw bits.
float readValue(Reader& in) {
    using limits = std::numeric_limits<float>;
    static const float table[] = {0.0f,
                                  0.5f,
                                  1.0f,
                                  0.25f,
                                  0.75f,
                                  -0.0f,
                                  -0.25f,
                                  1.5f,
                                  -1.0f,
                                  1e30f,
                                  limits::max(),
                                  limits::denorm_min(),
                                  1e-40f,
                                  10.0f,
                                  0.1f,
                                  0.999f,
                                  limits::quiet_NaN(),
                                  limits::infinity(),
                                  -limits::infinity()};
    const std::uint8_t pick = in.byte();
    if (pick < std::size(table)) return table[pick];
    return in.take<float>();
}

void fill(std::uint8_t kind, Reader& in, std::vector<float>& samples) {
    const std::size_t n = samples.size();
    switch (kind % 7) {
        case 0: std::fill(samples.begin(), samples.end(), 0.0f); break;
        case 1: varnix::fuzz::fillNoise(in, samples); break;
        case 2: std::fill(samples.begin(), samples.end(), readValue(in)); break;
        case 3: varnix::fuzz::fillSquare(in, samples); break;
        case 4: varnix::fuzz::fillBurst(in, samples); break;
        case 5: std::fill(samples.begin(), samples.end(), 1e-24f); break;
        default:  // raw bits, a few, repeated
            for (std::size_t i = 0; i < n; ++i) {
                if (i < 16)
                    samples[i] = in.take<float>();
                else
                    samples[i] = samples[i % 16];
            }
            break;
    }
}

class Session {
public:
    explicit Session(Reader& in) : descriptor_(lv2_descriptor(0)) {
        if (!descriptor_ || !descriptor_->URI || lv2_descriptor(1) || lv2_descriptor(~0u))
            broken("descriptors");
        if (descriptor_->extension_data("http://lv2plug.in/ns/ext/state#interface"))
            broken("an extension offered");
        create(in);
    }
    ~Session() { destroy(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void run(Reader& in) {
        while (!in.empty()) {
            switch (in.byte() % kOperations) {
                case 0: connect(in.byte() % kPortsTried, in.byte()); break;
                case 1: {
                    const std::size_t slot = in.byte() % kValues;
                    values_[slot] = readValue(in);
                    break;
                }
                case 2: {
                    const std::size_t buffer = in.byte() % kBuffers;
                    fill(in.byte(), in, buffers_[buffer]);
                    break;
                }
                case 3: runBoth(in.take<std::uint16_t>() % 4097); break;
                case 4:
                    if (main_) descriptor_->activate(main_);
                    if (twin_) descriptor_->activate(twin_);
                    break;
                case 5:
                    if (main_) descriptor_->deactivate(main_);
                    if (twin_) descriptor_->deactivate(twin_);
                    break;
                default:
                    destroy();
                    create(in);
                    break;
            }
        }
    }

private:
    void create(Reader& in) {
        const std::uint8_t seed = in.byte();
        rate_ = readRate(in);
        std::srand(seed);
        main_ = descriptor_->instantiate(descriptor_, rate_, "/nonexistent/Varnix.lv2/", nullptr);
        std::srand(seed);
        twin_ = descriptor_->instantiate(descriptor_, rate_, "/nonexistent/Varnix.lv2/", nullptr);
        if (!main_ || !twin_) broken("no instance");
        audio_.fill(kUnconnected);
        control_.fill(kUnconnected);
    }
    void destroy() {
        if (main_) descriptor_->cleanup(main_);
        if (twin_) descriptor_->cleanup(twin_);
        main_ = twin_ = nullptr;
    }

    void connect(std::uint32_t port, std::uint8_t to) {
        if (port < kAudioPorts) {
            const std::size_t choice = to % (kBuffers + 1);
            audio_[port] = choice == 0 ? kUnconnected : choice - 1;
            descriptor_->connect_port(main_, port,
                                      choice == 0 ? nullptr : buffers_[choice - 1].data());
        } else if (port < kAudioPorts + kControlPorts) {
            const std::size_t choice = to % (kValues + 1);
            control_[port - kAudioPorts] = choice == 0 ? kUnconnected : choice - 1;
            descriptor_->connect_port(main_, port, choice == 0 ? nullptr : &values_[choice - 1]);
        } else {
            // No such port: to be ignored, whatever it points to.
            descriptor_->connect_port(main_, port, buffers_[0].data());
        }
    }

    // A host whose block length changes gives its buffers the new length, and connects them again.
    void resize(std::size_t frames) {
        if (buffers_[0].size() == frames) return;
        for (auto& buffer : buffers_) {
            std::vector<float> resized(frames, 0.0f);
            std::copy_n(buffer.begin(), std::min(frames, buffer.size()), resized.begin());
            buffer.swap(resized);
        }
        for (std::uint32_t port = 0; port < kAudioPorts; ++port)
            if (audio_[port] != kUnconnected)
                descriptor_->connect_port(main_, port, buffers_[audio_[port]].data());
    }

    void runBoth(std::size_t frames) {
        resize(frames);
        // The twin: each port a buffer or value of its own, holding what the instance's held.
        std::array<std::vector<float>, kAudioPorts> own;
        std::array<float, kControlPorts> ownValues{};
        for (std::uint32_t port = 0; port < kAudioPorts; ++port) {
            if (audio_[port] != kUnconnected) own[port] = buffers_[audio_[port]];
            descriptor_->connect_port(twin_, port,
                                      audio_[port] == kUnconnected ? nullptr : own[port].data());
        }
        for (std::uint32_t c = 0; c < kControlPorts; ++c) {
            if (control_[c] != kUnconnected) ownValues[c] = values_[control_[c]];
            descriptor_->connect_port(twin_, kAudioPorts + c,
                                      control_[c] == kUnconnected ? nullptr : &ownValues[c]);
        }
        const auto before = buffers_;
        const auto valuesBefore = values_;
        descriptor_->run(main_, static_cast<std::uint32_t>(frames));
        descriptor_->run(twin_, static_cast<std::uint32_t>(frames));

        for (std::size_t v = 0; v < kValues; ++v)
            if (!sameBits(values_[v], valuesBefore[v])) broken("a control value was written");
        bool connected = frames > 0;
        for (std::uint32_t port = 0; port < kAudioPorts; ++port)
            connected = connected && audio_[port] != kUnconnected;
        const std::size_t outL = audio_[2], outR = audio_[3];
        for (std::size_t b = 0; b < kBuffers; ++b) {
            const bool output = connected && (b == outL || b == outR);
            if (!output && !sameBits(buffers_[b], before[b]))
                broken(connected ? "a buffer that is no output was written"
                                 : "a buffer was written by a run that processes nothing",
                       std::to_string(b));
        }
        if (!connected || outL == outR) return;  // two outputs in one buffer: the host's mix-up
        const float rate = static_cast<float>(rate_);
        const bool promised = !std::isnan(rate) && rate >= 0.0f;
        for (int c = 0; c < 2; ++c) {
            const std::vector<float>& result = buffers_[audio_[2 + c]];
            if (!sameBits(result, own[2 + c]))
                broken("shared buffers changed the output", "channel " + std::to_string(c));
            // The channel's input as it was before the run, which the twin's own buffer still
            // holds.
            bool finiteInput = true;
            for (float x : own[c])
                finiteInput = finiteInput && std::isfinite(x) && std::fabs(x) <= kLoudInput;
            if (!promised || !finiteInput) continue;
            for (float y : result)
                if (!std::isfinite(y))
                    broken("finite input gave non-finite output", "channel " + std::to_string(c));
        }
    }

    const LV2_Descriptor* descriptor_;
    LV2_Handle main_ = nullptr;
    LV2_Handle twin_ = nullptr;
    double rate_ = 44100.0;
    std::array<std::vector<float>, kBuffers> buffers_{};
    std::array<float, kValues> values_{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    std::array<std::size_t, kAudioPorts> audio_{};
    std::array<std::size_t, kControlPorts> control_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    Session session(in);
    session.run(in);
    return 0;
}
