#include "clap/plugin.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "effect/bounded_text.h"
#include "effect/component_state.h"
#include "effect/float_to_string.h"
#include "effect/generator_seeds.h"
#include "effect/tail_length.h"
#include "effect/value_from_text.h"

namespace varnix::clap {
namespace {

using effect::kNumParameters;

constexpr const char* kBypassName = "Bypass";
constexpr const char* kBypassOff = "Off";
constexpr const char* kBypassOn = "On";

bool isBand(clap_id id) noexcept { return id < static_cast<clap_id>(kNumParameters); }

// A double as the nearest float, beyond the float range the infinity of its sign (the plain cast
// is undefined there).
float toFloat(double value) noexcept {
    if (value > FLT_MAX) return INFINITY;
    if (value < -FLT_MAX) return -INFINITY;
    return static_cast<float>(value);
}

template <typename Sample, typename Other>
Sample toSample(Other value) noexcept {
    if constexpr (std::is_same_v<Sample, float>)
        return toFloat(value);
    else
        return static_cast<Sample>(value);
}

// The parameter value events the effect acts on: space 0, type PARAM_VALUE, of full size. Every
// other event, and an event too short to hold a value, is skipped.
const clap_event_param_value* paramValueEvent(const clap_event_header* event) noexcept {
    if (!event || event->space_id != CLAP_CORE_EVENT_SPACE_ID ||
        event->type != CLAP_EVENT_PARAM_VALUE || event->size < sizeof(clap_event_param_value))
        return nullptr;
    return reinterpret_cast<const clap_event_param_value*>(event);
}

std::uint32_t eventCount(const clap_input_events* events) noexcept {
    return events && events->size && events->get ? events->size(events) : 0;
}

// Channels 0 and 1 of a buffer's samples, when it has two and both are there; else left unset.
template <typename Sample, typename Target>
void takePair(Sample* const* data, std::uint32_t channels, Target (&pair)[2]) noexcept {
    if (!data || channels < 2 || !data[0] || !data[1]) return;
    pair[0] = data[0];
    pair[1] = data[1];
}

// The buffer's channel c, of whichever sample type it carries (data64 when set), or null.
void* channelOf(const clap_audio_buffer& buffer, std::uint32_t c) noexcept {
    if (buffer.data64) return buffer.data64[c];
    if (buffer.data32) return buffer.data32[c];
    return nullptr;
}

// Every output channel the effect did not write is silence (the main pair is written when
// `mainWritten`), and no output claims a constant channel.
void finishOutputs(const clap_process& block, bool mainWritten) noexcept {
    if (!block.audio_outputs) return;
    for (std::uint32_t b = 0; b < block.audio_outputs_count; ++b) {
        clap_audio_buffer& buffer = block.audio_outputs[b];
        for (std::uint32_t c = 0; c < buffer.channel_count; ++c) {
            if (b == 0 && c < 2 && mainWritten) continue;
            void* samples = channelOf(buffer, c);
            if (!samples) continue;
            if (buffer.data64)
                std::fill_n(static_cast<double*>(samples), block.frames_count, 0.0);
            else
                std::fill_n(static_cast<float*>(samples), block.frames_count, 0.0f);
        }
        buffer.constant_mask = 0;
    }
}

// ---- The host's entries: from the record to the instance ---------------------------------------

Plugin* self(const clap_plugin* plugin) noexcept {
    return plugin ? static_cast<Plugin*>(plugin->plugin_data) : nullptr;
}

bool pluginInit(const clap_plugin* plugin) noexcept {
    Plugin* p = self(plugin);
    return p && p->init();
}

// A host that forgot to deactivate is forgiven: the instance goes all the same.
void pluginDestroy(const clap_plugin* plugin) noexcept {
    Plugin* p = self(plugin);
    if (!p) return;
    if (p->active()) p->deactivate();
    delete p;
}

bool pluginActivate(const clap_plugin* plugin, double sampleRate, std::uint32_t /*minFrames*/,
                    std::uint32_t /*maxFrames: nothing is sized by it*/) noexcept {
    Plugin* p = self(plugin);
    return p && p->activate(sampleRate);
}

void pluginDeactivate(const clap_plugin* plugin) noexcept {
    if (Plugin* p = self(plugin)) p->deactivate();
}

bool pluginStartProcessing(const clap_plugin* plugin) noexcept {
    Plugin* p = self(plugin);
    return p && p->startProcessing();
}

void pluginStopProcessing(const clap_plugin* plugin) noexcept {
    if (Plugin* p = self(plugin)) p->stopProcessing();
}

void pluginReset(const clap_plugin* plugin) noexcept {
    if (Plugin* p = self(plugin)) p->reset();
}

clap_process_status pluginProcess(const clap_plugin* plugin, const clap_process* block) noexcept {
    Plugin* p = self(plugin);
    return p && block ? p->process(*block) : CLAP_PROCESS_ERROR;
}

void pluginOnMainThread(const clap_plugin* /*plugin: it never asks for a callback*/) noexcept {}

// "clap.audio-ports": one stereo input and one stereo output, each the main port of its side, id 0,
// each the other's in-place pair; 64-bit buffers welcome.
std::uint32_t audioPortCount(const clap_plugin* /*plugin*/, bool /*isInput*/) noexcept { return 1; }

bool audioPortInfo(const clap_plugin* /*plugin*/, std::uint32_t index, bool isInput,
                   clap_audio_port_info* info) noexcept {
    if (index != 0 || !info) return false;
    info->id = 0;
    effect::copyBoundedText(info->name, isInput ? "Main In" : "Main Out", CLAP_NAME_SIZE - 1);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = 0;
    return true;
}

constexpr clap_plugin_audio_ports kAudioPorts = {audioPortCount, audioPortInfo};

std::uint32_t paramCount(const clap_plugin* /*plugin*/) noexcept { return kNumParams; }

bool paramGetInfo(const clap_plugin* plugin, std::uint32_t index, clap_param_info* info) noexcept {
    const Plugin* p = self(plugin);
    return p && info && p->paramInfo(index, *info);
}

bool paramGetValue(const clap_plugin* plugin, clap_id id, double* value) noexcept {
    const Plugin* p = self(plugin);
    return p && value && p->paramValue(id, *value);
}

bool paramValueToText(const clap_plugin* plugin, clap_id id, double value, char* text,
                      std::uint32_t capacity) noexcept {
    const Plugin* p = self(plugin);
    return p && p->valueToText(id, value, text, capacity);
}

bool paramTextToValue(const clap_plugin* plugin, clap_id id, const char* text,
                      double* value) noexcept {
    const Plugin* p = self(plugin);
    return p && value && p->textToValue(id, text, *value);
}

void paramFlush(
    const clap_plugin* plugin, const clap_input_events* in,
    const clap_output_events* /*out: the effect makes no changes of its own*/) noexcept {
    if (Plugin* p = self(plugin)) p->flush(in);
}

constexpr clap_plugin_params kParams = {paramCount,       paramGetInfo,     paramGetValue,
                                        paramValueToText, paramTextToValue, paramFlush};

bool stateSave(const clap_plugin* plugin, const clap_ostream* stream) noexcept {
    const Plugin* p = self(plugin);
    return p && stream && p->save(*stream);
}

bool stateLoad(const clap_plugin* plugin, const clap_istream* stream) noexcept {
    Plugin* p = self(plugin);
    return p && stream && p->load(*stream);
}

constexpr clap_plugin_state kState = {stateSave, stateLoad};

// No latency: the output of a sample is computed from it and those before it.
std::uint32_t latencyGet(const clap_plugin* /*plugin*/) noexcept { return 0; }

constexpr clap_plugin_latency kLatency = {latencyGet};

std::uint32_t tailGet(const clap_plugin* plugin) noexcept {
    const Plugin* p = self(plugin);
    return p ? p->tail() : effect::kInfiniteTail;
}

constexpr clap_plugin_tail kTail = {tailGet};

// The same constant table for every instance and every call.
const void* pluginGetExtension(const clap_plugin* /*plugin*/, const char* id) noexcept {
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
    if (std::strcmp(id, CLAP_EXT_TAIL) == 0) return &kTail;
    return nullptr;
}

}  // namespace

Plugin::Plugin(const clap_host* host, const clap_plugin_descriptor* descriptor) noexcept
    : host_(host), processor_(effect::drawGeneratorSeeds()) {
    for (auto& value : values_)
        value.store(static_cast<double>(effect::kParameterDefault), std::memory_order_relaxed);
    record_.desc = descriptor;
    record_.plugin_data = this;
    record_.init = pluginInit;
    record_.destroy = pluginDestroy;
    record_.activate = pluginActivate;
    record_.deactivate = pluginDeactivate;
    record_.start_processing = pluginStartProcessing;
    record_.stop_processing = pluginStopProcessing;
    record_.reset = pluginReset;
    record_.process = pluginProcess;
    record_.get_extension = pluginGetExtension;
    record_.on_main_thread = pluginOnMainThread;
}

// ---- Life cycle ---------------------------------------------------------------------------------

// The first moment the host may be asked anything: its parameter extension is kept for the rescan
// after a state load.
bool Plugin::init() noexcept {
    hostParams_ = nullptr;
    if (host_ && host_->get_extension) {
        const auto* params =
            static_cast<const clap_host_params*>(host_->get_extension(host_, CLAP_EXT_PARAMS));
        if (params && params->rescan) hostParams_ = params;
    }
    return true;
}

// The rate counts from here until deactivate. Filter memory and generators carry on across
// deactivate and activate, as across the VST 2.4 build's suspend and resume. A second activate, or
// a rate that is no rate, is refused.
bool Plugin::activate(double sampleRate) noexcept {
    if (active() || !(sampleRate > 0.0) || !std::isfinite(sampleRate)) return false;
    rate_.store(sampleRate, std::memory_order_relaxed);
    processor_.setRate(sampleRate);
    active_.store(true, std::memory_order_release);
    return true;
}

void Plugin::deactivate() noexcept {
    processing_.store(false, std::memory_order_relaxed);
    active_.store(false, std::memory_order_release);
}

bool Plugin::startProcessing() noexcept {
    if (!active()) return false;
    processing_.store(true, std::memory_order_relaxed);
    return true;
}

void Plugin::stopProcessing() noexcept { processing_.store(false, std::memory_order_relaxed); }

// As a new instance: filters cleared, generators from this instance's seeds, values kept.
void Plugin::reset() noexcept { processor_.restart(); }

// ---- Processing -------------------------------------------------------------------------------

// Events act sample-accurately: the frames before each value's time are processed with the values
// as they stood, then the value is applied; a time beyond the block acts at its end. Without a
// usable output pair the events are still applied and nothing is processed; without a usable input
// pair the effect processes silence. An input of the other sample type than the output is
// converted. Outputs the effect does not write are silence. No allocation, lock or system call.
clap_process_status Plugin::process(const clap_process& block) noexcept {
    const std::uint32_t frames = block.frames_count;
    if (!active()) {
        if (frames > 0) finishOutputs(block, false);
        return CLAP_PROCESS_ERROR;
    }

    Channels audio;
    if (frames > 0 && block.audio_outputs && block.audio_outputs_count >= 1) {
        const clap_audio_buffer& out = block.audio_outputs[0];
        if (out.data64)
            takePair(out.data64, out.channel_count, audio.out64);
        else
            takePair(out.data32, out.channel_count, audio.out32);
    }
    if (frames > 0 && block.audio_inputs && block.audio_inputs_count >= 1) {
        const clap_audio_buffer& in = block.audio_inputs[0];
        if (in.data64)
            takePair(in.data64, in.channel_count, audio.in64);
        else
            takePair(in.data32, in.channel_count, audio.in32);
    }

    const clap_input_events* events = block.in_events;
    const std::uint32_t count = eventCount(events);
    std::uint32_t done = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header* event = events->get(events, i);
        if (!paramValueEvent(event)) continue;
        const std::uint32_t at = std::min(event->time, frames);
        if (at > done) {
            runPiece(audio, done, at - done);
            done = at;
        }
        applyEvent(event);
    }
    if (done < frames) runPiece(audio, done, frames - done);

    if (frames > 0) finishOutputs(block, audio.out32[0] || audio.out64[0]);
    return CLAP_PROCESS_CONTINUE;
}

void Plugin::runPiece(const Channels& audio, std::uint32_t offset, std::uint32_t frames) noexcept {
    if (audio.out64[0])
        runPiece(audio.in64, audio.in32, audio.out64, offset, frames);
    else if (audio.out32[0])
        runPiece(audio.in32, audio.in64, audio.out32, offset, frames);
}

// `in` is the input of the output's sample type, `other` that of the other type; at most one is
// set.
template <typename Sample, typename Other>
void Plugin::runPiece(const Sample* const in[2], const Other* const other[2], Sample* const out[2],
                      std::uint32_t offset, std::uint32_t frames) noexcept {
    if (in[0]) {
        processor_.process(in[0] + offset, in[1] + offset, out[0] + offset, out[1] + offset,
                           frames);
        return;
    }
    auto& scratch = [this]() -> auto& {
        if constexpr (std::is_same_v<Sample, float>)
            return scratch32_;
        else
            return scratch64_;
    }
    ();
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t part = std::min(frames - done, kScratchFrames);
        for (std::size_t c = 0; c < 2; ++c) {
            for (std::uint32_t i = 0; i < part; ++i)
                scratch[c][i] = other[0] ? toSample<Sample>(other[c][offset + done + i]) : Sample{};
        }
        processor_.process(scratch[0].data(), scratch[1].data(), out[0] + offset + done,
                           out[1] + offset + done, part);
        done += part;
    }
}

// A value outside the range is brought to its nearest end, a value that is not finite is dropped;
// the bypass switch is on from 0.5. Unknown ids are ignored.
void Plugin::applyEvent(const clap_event_header* header) noexcept {
    const clap_event_param_value* event = paramValueEvent(header);
    if (!event || !std::isfinite(event->value)) return;
    if (isBand(event->param_id)) {
        const double value =
            std::clamp(event->value, static_cast<double>(effect::kParameterMinimum),
                       static_cast<double>(effect::kParameterMaximum));
        const int band = static_cast<int>(event->param_id);
        values_[event->param_id].store(value, std::memory_order_relaxed);
        processor_.setBand(band, value);
    } else if (event->param_id == kBypassId) {
        processor_.setBypass(event->value >= 0.5);
    }
}

// Times mean nothing here: every value applies now.
void Plugin::flush(const clap_input_events* events) noexcept {
    const std::uint32_t count = eventCount(events);
    for (std::uint32_t i = 0; i < count; ++i) applyEvent(events->get(events, i));
}

// ---- Parameters -------------------------------------------------------------------------------

bool Plugin::paramInfo(std::uint32_t index, clap_param_info& info) const noexcept {
    if (index >= kNumParams) return false;
    info.id = index;
    info.cookie = nullptr;
    effect::copyBoundedText(info.module, "", CLAP_PATH_SIZE - 1);
    if (isBand(index)) {
        info.flags = CLAP_PARAM_IS_AUTOMATABLE;
        effect::copyBoundedText(info.name, effect::kParameterNames[index], CLAP_NAME_SIZE - 1);
        info.min_value = effect::kParameterMinimum;
        info.max_value = effect::kParameterMaximum;
        info.default_value = effect::kParameterDefault;
    } else {
        info.flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_AUTOMATABLE;
        effect::copyBoundedText(info.name, kBypassName, CLAP_NAME_SIZE - 1);
        info.min_value = 0.0;
        info.max_value = 1.0;
        info.default_value = 0.0;
    }
    return true;
}

bool Plugin::paramValue(clap_id id, double& value) const noexcept {
    if (isBand(id)) {
        value = values_[id].load(std::memory_order_relaxed);
        return true;
    }
    if (id == kBypassId) {
        value = processor_.bypass() ? 1.0 : 0.0;
        return true;
    }
    return false;
}

// A band shows the VST 2.4 build's display text of the value as a float; the switch Off or On.
// Cut to the buffer, which holds the NUL too.
bool Plugin::valueToText(clap_id id, double value, char* text,
                         std::uint32_t capacity) const noexcept {
    if (!text || capacity == 0) return false;
    char shown[9];
    if (isBand(id))
        effect::float2string(toFloat(value), shown, 8);
    else if (id == kBypassId)
        effect::copyBoundedText(shown, value >= 0.5 ? kBypassOn : kBypassOff, 8);
    else
        return false;
    effect::copyBoundedText(text, shown, capacity - 1);
    return true;
}

bool Plugin::textToValue(clap_id id, const char* text, double& value) const noexcept {
    if (!text) return false;
    if (isBand(id)) {
        const std::optional<float> parsed = effect::valueFromText(text);
        if (!parsed) return false;
        value = *parsed;
        return true;
    }
    if (id != kBypassId) return false;
    if (std::strcmp(text, kBypassOff) == 0 || std::strcmp(text, "0") == 0) {
        value = 0.0;
        return true;
    }
    if (std::strcmp(text, kBypassOn) == 0 || std::strcmp(text, "1") == 0) {
        value = 1.0;
        return true;
    }
    return false;
}

// ---- State ------------------------------------------------------------------------------------

// The VST 3 build's component state (effect/component_state.h), written to the end of however many
// writes the host takes it in; a write that fails or takes nothing fails the save.
bool Plugin::save(const clap_ostream& stream) const noexcept {
    if (!stream.write) return false;
    const effect::ComponentStateBytes bytes =
        effect::encodeComponentState(processor_.bands(), processor_.bypass());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::uint64_t left = bytes.size() - done;
        const std::int64_t wrote = stream.write(&stream, bytes.data() + done, left);
        if (wrote <= 0 || static_cast<std::uint64_t>(wrote) > left) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Only the two CLAP forms are read: the 24-byte chunk (bypass off) and the 28-byte state; the VST
// 2.4 files the decoder also knows are for VST 3 hosts. A refused stream changes nothing. After a
// load that changed a value the host is told to read the values again.
bool Plugin::load(const clap_istream& stream) noexcept {
    if (!stream.read) return false;
    std::array<unsigned char, effect::kLargestComponentState + 1> buffer{};
    const std::optional<std::size_t> size = effect::readWholeState(
        [&stream](unsigned char* to, std::size_t count) -> long {
            const std::int64_t got = stream.read(&stream, to, count);
            return got < 0 || static_cast<std::uint64_t>(got) > count ? -1 : static_cast<long>(got);
        },
        buffer);
    if (!size || (*size != effect::kStateChunkSize && *size != effect::kComponentStateSize))
        return false;
    const std::optional<effect::ComponentState> state =
        effect::decodeComponentState(buffer.data(), *size);
    if (!state) return false;

    bool changed = state->bypass != processor_.bypass();
    for (int i = 0; i < kNumParameters; ++i)
        changed = changed || state->bands[static_cast<std::size_t>(i)] != processor_.band(i);
    effect::applyComponentState(*state, processor_.bands());
    for (std::size_t i = 0; i < values_.size(); ++i)
        values_[i].store(state->bands[i], std::memory_order_relaxed);
    processor_.setBypass(state->bypass);
    if (changed && hostParams_) hostParams_->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

std::uint32_t Plugin::tail() const noexcept {
    return effect::tailSamples(rate_.load(std::memory_order_relaxed));
}

}  // namespace varnix::clap
