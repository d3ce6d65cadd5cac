// One effect instance driven in-process through the entry point and the record by a sequence of
// host calls read from fuzz input, checking after each call what a host may rely on. Shared by the
// host-calls target (one instance) and the two-instance target (two instances on two threads).
//
// Input: one byte seeding the C library's rand before creation, then records, each starting with
// an operation byte (its value modulo kOperations) followed by that operation's own bytes; a
// record cut short by the end of the input is read as zeros:
//   0 dispatch   u16 opcode (modulo 258, minus 1: -1 ... 256), i32 index, i64 value, f32 opt,
//                u8 text length (up to 200) and the text, placed in ptr's scratch buffer;
//                opcode 1 (close) closes the instance and creates a new one, seeded by one byte
//   1 parameter  i8 index, value (see readValue)
//   2 restore    u8 length (up to 200), u8 how the size is passed (bit 4 set: a u16 follows and
//                gives the length instead, modulo 4097), the chunk bytes
//   3 rate       value (see readValue), as effSetSampleRate
//   4 process    u8 flags (bit 0 double, bit 1 in place, bit 2 left, bit 3 right channel gets
//                the signal, the other silence; bit 4 a long block), u16 frames (modulo 513, or
//                modulo 4097 for a long block; 0 passes null arrays), u8 signal kind and its bytes
//                (see fillSignal)
//   5 contract   the full comparison with a fresh instance's answers
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "abi/vst2.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/contract_check.h"
#include "tests/support/expected_state.h"
#include "tests/support/sample_bits.h"

extern "C" vst::AEffect* VSTPluginMain(vst::audioMasterCallback audioMaster);

namespace varnix::fuzz {

using namespace varnix::test;

constexpr int kOperations = 6;
// A block with input samples beyond this may overflow its own float output even with every gain in
// range (the gains reach about 6.2), so that block is not held to finite output. Later blocks are:
// pole memory that ran away is cleared at the end of the call
// (regressions/host_calls/overdriven-high-band sets High to 1e30 for one block, back to 0.75, and
// the next float block must be finite).
constexpr double kLoudInput = 1e6;

inline vst::intptr hostCallback(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr, void*,
                                float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// The host calls read from inputs over the whole run (not counting the checks' own requests),
// reported when the fuzzer exits. Sessions on several threads count into the same totals.
struct CallCount {
    std::atomic<unsigned long long> calls{0};
    std::atomic<unsigned long long> inputs{0};
    ~CallCount() {
        std::fprintf(stderr, "host calls fuzzed: %llu in %llu inputs\n", calls.load(),
                     inputs.load());
    }
};
inline CallCount callCount;

// A byte below the table's size picks a value a host plausibly or notoriously sends; any other
// byte is followed by four bytes of raw bits.
inline float readValue(Reader& in) {
    using limits = std::numeric_limits<float>;
    static const float table[] = {0.0f,
                                  0.5f,
                                  1.0f,
                                  0.25f,
                                  0.75f,
                                  -0.0f,
                                  limits::denorm_min(),
                                  1e-40f,
                                  -0.25f,
                                  -0.5f,
                                  -0.75f,
                                  1.5f,
                                  limits::quiet_NaN(),
                                  limits::infinity(),
                                  -limits::infinity(),
                                  limits::max(),
                                  1e30f,
                                  44100.0f,
                                  48000.0f,
                                  8000.0f,
                                  96000.0f,
                                  192000.0f,
                                  384000.0f,
                                  44099.0f,
                                  88200.0f,
                                  1.0f / 3.0f,
                                  std::nextafter(1.0f, 2.0f),
                                  -1.0f,
                                  1e6f,
                                  10.0f};
    const std::uint8_t pick = in.byte();
    if (pick < std::size(table)) return table[pick];
    return in.take<float>();
}

// Creation seeds rand and then the instance draws from it. With `creationLock`, the two happen
// under that lock, so that a session on another thread cannot draw in between and each instance
// gets the seeds its own input gives. `digest` folds every answer, text and output sample a host
// reads back, so that two runs of the same input can be compared.
class Session {
public:
    explicit Session(std::uint8_t seed, std::mutex* creationLock = nullptr)
        : creationLock_(creationLock) {
        create(seed);
    }
    ~Session() { close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::uint64_t digest() const { return digest_; }

    void run(Reader& in) {
        while (!in.empty()) {
            ++callCount.calls;
            switch (in.byte() % kOperations) {
                case 0: dispatch(in); break;
                case 1: {
                    const auto index = static_cast<vst::int32>(static_cast<std::int8_t>(in.byte()));
                    const float value = readValue(in);
                    effect_->setParameter(effect_, index, value);
                    expected_.setParameter(index, value);
                    const float back = effect_->getParameter(effect_, index);
                    fold(bitsOf(back));
                    if (index >= 0 && index < kParameterCount ? !sameBits(back, value)
                                                              : back != 0.0f)
                        broken("parameter read back", std::to_string(index));
                    break;
                }
                case 2: restore(in); break;
                case 3: {
                    rate_ = readValue(in);
                    effect_->dispatcher(effect_, vst::effSetSampleRate, 0, 0, nullptr, rate_);
                    break;
                }
                case 4: process(in); break;
                default: checkContract("on request"); break;
            }
        }
        checkContract("at the end");
    }

private:
    void create(std::uint8_t seed) {
        {
            std::unique_lock<std::mutex> lock;
            if (creationLock_) lock = std::unique_lock<std::mutex>(*creationLock_);
            std::srand(seed);
            effect_ = VSTPluginMain(hostCallback);
        }
        if (!effect_) broken("no effect");
        expected_ = ExpectedState{};
        rate_ = 44100.0f;
        checkContract("after creation");
    }
    void close() {
        if (effect_ && effect_->dispatcher(effect_, vst::effClose, 0, 0, nullptr, 0.0f) != 1)
            broken("close did not answer 1");
        effect_ = nullptr;
    }

    // FNV-1a over the bytes of each value, least significant first.
    void fold(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            digest_ ^= (value >> (8 * i)) & 0xffu;
            digest_ *= 0x100000001b3u;
        }
    }

    void checkContract(const char* when) {
        const auto differences = contractDifferences(effect_, expected_);
        if (!differences.empty()) broken(when, semicolonSeparated(differences));
    }

    void dispatch(Reader& in) {
        const vst::int32 opcode = static_cast<vst::int32>(in.take<std::uint16_t>() % 258) - 1;
        const auto index = in.take<vst::int32>();
        auto value = static_cast<vst::intptr>(in.take<std::int64_t>());
        const float opt = in.take<float>();
        const std::size_t length = std::min<std::size_t>(in.byte(), 200);
        std::array<char, 512> scratch{};
        for (std::size_t i = 0; i < length; ++i) scratch[i] = static_cast<char>(in.byte());
        const std::array<char, 512> before = scratch;
        if (opcode == vst::effClose) {
            close();
            create(in.byte());
            return;
        }
        // Requests carrying a pointer in value get a valid one, as from any host.
        void* arrangement = &scratch;
        if (opcode == vst::effGetSpeakerArrangement || opcode == 42)
            value = reinterpret_cast<vst::intptr>(&arrangement);
        const vst::intptr answer =
            effect_->dispatcher(effect_, opcode, index, value, scratch.data(), opt);
        if (std::memcmp(scratch.data() + 65, before.data() + 65, scratch.size() - 65) != 0)
            broken("a request wrote beyond 65 bytes", std::to_string(opcode));
        fold(static_cast<std::uint64_t>(answer));
        // Two requests place an address in ptr, which differs from run to run: what it points to
        // counts instead (the chunk's bytes; a window's rectangle is not offered).
        if (opcode == vst::effGetChunk) {
            const unsigned char* chunk = nullptr;
            std::memcpy(&chunk, scratch.data(), sizeof chunk);
            if (chunk && answer > 0)
                for (vst::intptr i = 0; i < answer; ++i) fold(chunk[i]);
        } else if (opcode != vst::effEditGetRect) {
            for (char c : scratch) fold(static_cast<unsigned char>(c));
        }
        switch (opcode) {
            case vst::effSetProgramName: expected_.rename(before.data()); break;
            case vst::effSetChunk:
                expected_.restore(before.data(), static_cast<vst::int32>(value));
                break;
            case vst::effSetSampleRate: rate_ = opt; break;
            case vst::effSetTotalSampleToProcess:
                if (answer != value) broken("total samples answer");
                break;
            default: break;
        }
        checkContract("after a request");
    }

    void restore(Reader& in) {
        std::size_t length = in.byte() % 201;
        const std::uint8_t how = in.byte();
        if (how & 16) length = in.take<std::uint16_t>() % 4097;
        std::vector<unsigned char> bytes(length);
        for (auto& b : bytes) b = in.byte();
        vst::intptr size = static_cast<vst::intptr>(length);
        if (how % 4 == 1) size = -size;
        if (how % 4 == 2) size /= 2;
        void* data = how % 8 == 3 ? nullptr : static_cast<void*>(bytes.data());
        // An exactly sized copy, so that reading past the block the host passed is an error.
        std::vector<unsigned char> exact(bytes);
        if (effect_->dispatcher(effect_, vst::effSetChunk, how & 1, size,
                                data ? exact.data() : nullptr, 0.0f) != 0)
            broken("restore answer");
        expected_.restore(data ? bytes.data() : nullptr, size);
    }

    // Fills one channel: the signal kinds a host meets, from silence to a broken upstream effect.
    template <typename T>
    static void fillSignal(std::uint8_t kind, Reader& in, std::vector<T>& samples) {
        const std::size_t n = samples.size();
        switch (kind % 10) {
            case 0: std::fill(samples.begin(), samples.end(), T(0)); break;
            case 1: fillNoise(in, samples); break;
            case 2: std::fill(samples.begin(), samples.end(), static_cast<T>(readValue(in))); break;
            case 3: fillSquare(in, samples); break;
            case 4: std::fill(samples.begin(), samples.end(), T(1e-24)); break;
            case 5: std::fill(samples.begin(), samples.end(), T(1e-22)); break;
            case 6: fillBurst(in, samples); break;
            case 7:  // raw bits: anything at all
                for (auto& x : samples) x = static_cast<T>(in.take<float>());
                break;
            case 8:
                for (auto& x : samples) x = static_cast<T>(readValue(in));
                break;
            default:
                for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<T>(i % 3) * T(0.3);
                break;
        }
    }

    void process(Reader& in) {
        const std::uint8_t flags = in.byte();
        const std::size_t frames = in.take<std::uint16_t>() % (flags & 16 ? 4097 : 513);
        const std::uint8_t kind = in.byte();
        if (flags & 1)
            processBlock<double>(flags, frames, kind, in);
        else
            processBlock<float>(flags, frames, kind, in);
    }

    template <typename T>
    void processBlock(std::uint8_t flags, std::size_t frames, std::uint8_t kind, Reader& in) {
        const bool inPlace = flags & 2;
        std::vector<T> inL(frames, T(0)), inR(frames, T(0));
        if (flags & 4) fillSignal(kind, in, inL);
        if (flags & 8) fillSignal(kind, in, inR);
        const std::vector<T> originalL = inL, originalR = inR;
        std::vector<T> outL(frames, T(-9)), outR(frames, T(-9));
        T* inputs[2] = {inL.data(), inR.data()};
        T* outputs[2] = {inPlace ? inL.data() : outL.data(), inPlace ? inR.data() : outR.data()};
        // With no frames the arrays are not to be looked at: a host may pass none.
        T** ins = frames ? inputs : nullptr;
        T** outs = frames ? outputs : nullptr;
        if constexpr (sizeof(T) == sizeof(double))
            effect_->processDoubleReplacing(effect_, ins, outs, static_cast<vst::int32>(frames));
        else
            effect_->processReplacing(effect_, ins, outs, static_cast<vst::int32>(frames));
        if (!inPlace && (!sameBits(inL, originalL) || !sameBits(inR, originalR)))
            broken("the input buffers were written");
        const bool promised = expected_.nominal() && !std::isnan(rate_) && rate_ >= 0.0f;
        const std::vector<T>* results[2] = {inPlace ? &inL : &outL, inPlace ? &inR : &outR};
        const std::vector<T>* sources[2] = {&originalL, &originalR};
        for (const auto* result : results)
            for (T y : *result) fold(bitsOf(y));
        for (int c = 0; c < 2; ++c) {
            bool finiteInput = true;
            bool loudInput = false;
            for (T x : *sources[c]) {
                finiteInput = finiteInput && std::isfinite(x);
                loudInput = loudInput || std::fabs(static_cast<double>(x)) > kLoudInput;
            }
            if (!promised || !finiteInput || loudInput) continue;
            for (T y : *results[c])
                if (!std::isfinite(y))
                    broken("finite input gave non-finite output", "channel " + std::to_string(c));
        }
    }

    std::mutex* creationLock_;
    vst::AEffect* effect_ = nullptr;
    ExpectedState expected_;
    float rate_ = 44100.0f;
    std::uint64_t digest_ = 0xcbf29ce484222325u;
};

}  // namespace varnix::fuzz
