// One CLAP instance of the effect: the clap_plugin record a host drives, over the shared
// processing side (effect::EffectProcessor). The host's calls arrive as the thunks of plugin.cpp,
// which find this object through the record's plugin_data; everything the effect shows (names,
// texts, state bytes, tail) comes from effect/, this class only says it in CLAP's words.
//
// Parameters: ids 0 to 5 are the bands in effect/parameters.h's order, id 6 the bypass switch.
// Their values are kept twice: the processor holds what the signal path uses (a band as a float,
// as the VST 2.4 build stores it), values_ what the host last set (its double, so that get_value
// reports exactly what was sent). Both are atomics: the main thread reads and loads them while the
// audio thread processes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "abi/clap.h"
#include "effect/effect_processor.h"
#include "effect/parameters.h"

namespace varnix::clap {

inline constexpr clap_id kBypassId = effect::kNumParameters;  // after the six bands
inline constexpr std::uint32_t kNumParams = effect::kNumParameters + 1;

class Plugin {
public:
    // Draws the generator seeds (effect/generator_seeds.h): the factory creates the instance, as
    // the VST 2.4 entry does, so a host that seeds rand first gets the same noise. Calls nothing of
    // the host.
    Plugin(const clap_host* host, const clap_plugin_descriptor* descriptor) noexcept;

    const clap_plugin* record() const noexcept { return &record_; }

    // Main thread.
    bool init() noexcept;
    bool activate(double sampleRate) noexcept;
    void deactivate() noexcept;
    bool active() const noexcept { return active_.load(std::memory_order_acquire); }

    // Audio thread.
    bool startProcessing() noexcept;
    void stopProcessing() noexcept;
    void reset() noexcept;
    clap_process_status process(const clap_process& block) noexcept;

    // "clap.params": get_info, get_value and the texts on the main thread; flush on the audio
    // thread while active, never beside process.
    bool paramInfo(std::uint32_t index, clap_param_info& info) const noexcept;
    bool paramValue(clap_id id, double& value) const noexcept;
    bool valueToText(clap_id id, double value, char* text, std::uint32_t capacity) const noexcept;
    bool textToValue(clap_id id, const char* text, double& value) const noexcept;
    void flush(const clap_input_events* events) noexcept;

    // "clap.state", main thread.
    bool save(const clap_ostream& stream) const noexcept;
    bool load(const clap_istream& stream) noexcept;

    // "clap.tail": the ringing at the activated rate.
    std::uint32_t tail() const noexcept;

private:
    // The sample type and the two channels of a port, or none usable.
    struct Channels {
        const float* in32[2] = {};
        const double* in64[2] = {};
        float* out32[2] = {};
        double* out64[2] = {};
    };

    void applyEvent(const clap_event_header* event) noexcept;
    void runPiece(const Channels& audio, std::uint32_t offset, std::uint32_t frames) noexcept;
    template <typename Sample, typename Other>
    void runPiece(const Sample* const in[2], const Other* const other[2], Sample* const out[2],
                  std::uint32_t offset, std::uint32_t frames) noexcept;

    clap_plugin record_{};
    const clap_host* const host_;
    const clap_host_params* hostParams_ = nullptr;  // from init: null when the host has none
    std::atomic<bool> active_{false};
    std::atomic<bool> processing_{false};
    std::atomic<double> rate_{44100.0};  // as activated; before that, the processor's own
    std::array<std::atomic<double>, effect::kNumParameters> values_;
    effect::EffectProcessor processor_;

    // An input of the other sample type than the output is converted here, a missing one is
    // silence here, a piece at a time. The audio thread's own.
    static constexpr std::uint32_t kScratchFrames = 256;
    std::array<std::array<float, kScratchFrames>, 2> scratch32_{};
    std::array<std::array<double, kScratchFrames>, 2> scratch64_{};

    static_assert(std::atomic<double>::is_always_lock_free);
};

}  // namespace varnix::clap
