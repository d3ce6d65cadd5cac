#include "vst3/vst3_effect.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "effect/component_state.h"
#include "effect/float_to_string.h"
#include "effect/generator_seeds.h"
#include "effect/tail_length.h"
#include "effect/value_from_text.h"

namespace varnix {
namespace {

using namespace vst3;

// The VST 2.4 build's display text is eight characters.
constexpr int kDisplayLength = 8;
// The most parameter queues one block is read with; a host sends at most one per parameter.
constexpr int kMaxQueues = 32;

bool isParameterId(ParamID id) noexcept { return id < static_cast<ParamID>(kNumVst3Parameters); }

bool isBand(ParamID id) noexcept { return id < static_cast<ParamID>(effect::kNumParameters); }

// A toggle's normalised value is off below 0.5 and on from it.
bool isOn(ParamValue value) noexcept { return value >= 0.5; }

// ASCII into a NUL-terminated UTF-16 field of `capacity` units.
void copyToUtf16(TChar* destination, std::size_t capacity, std::string_view text) noexcept {
    const std::size_t n = std::min(text.size(), capacity - 1);
    for (std::size_t i = 0; i < n; ++i) destination[i] = static_cast<TChar>(text[i]);
    destination[n] = 0;
}

// A host's UTF-16 text as ASCII, within 128 units; nullopt for any other character.
std::optional<std::string_view> asciiText(const TChar* text,
                                          std::array<char, 128>& buffer) noexcept {
    std::size_t n = 0;
    for (; n < buffer.size() && text[n] != 0; ++n) {
        if (text[n] > 0x7F) return std::nullopt;
        buffer[n] = static_cast<char>(text[n]);
    }
    if (n == buffer.size()) return std::nullopt;
    return std::string_view(buffer.data(), n);
}

std::string_view trimmed(std::string_view text) noexcept {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Reads a host's stream to its end and decodes it as the component's state.
std::optional<effect::ComponentState> readComponentState(IBStream* stream) noexcept {
    std::array<unsigned char, effect::kLargestComponentState + 1> buffer{};
    const auto readSome = [stream](unsigned char* destination, std::size_t count) -> long {
        int32 got = 0;
        if (stream->read(destination, static_cast<int32>(count), &got) != kResultOk) return -1;
        return got;
    };
    const std::optional<std::size_t> size = effect::readWholeState(readSome, buffer);
    if (!size) return std::nullopt;
    return effect::decodeComponentState(buffer.data(), *size);
}

// One parameter queue of a block, read point by point.
struct QueueCursor {
    IParamValueQueue* queue;
    ParamID id;
    int32 count;
    int32 next;
    int32 offset;
    ParamValue value;

    bool load() noexcept {
        while (next < count) {
            if (queue->getPoint(next, offset, value) == kResultTrue) return true;
            ++next;
        }
        return false;
    }
};

}  // namespace

Vst3Effect::Vst3Effect() noexcept : processor_(effect::drawGeneratorSeeds()) {
    for (int i = 0; i < effect::kNumParameters; ++i)
        controllerValues_[static_cast<std::size_t>(i)].store(effect::kParameterDefault);
    controllerValues_[kBypassParamId].store(0.0);
}

// ---- FUnknown -----------------------------------------------------------------------------------

tresult PLUGIN_API Vst3Effect::queryInterface(const TUID interfaceId, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!interfaceId) return kInvalidArgument;
    // FUnknown and IPluginBase always through the component: the object's one identity.
    if (sameUid(interfaceId, FUnknown::iid) || sameUid(interfaceId, IPluginBase::iid) ||
        sameUid(interfaceId, IComponent::iid))
        *obj = static_cast<IComponent*>(this);
    else if (sameUid(interfaceId, IAudioProcessor::iid))
        *obj = static_cast<IAudioProcessor*>(this);
    else if (sameUid(interfaceId, IProcessContextRequirements::iid))
        *obj = static_cast<IProcessContextRequirements*>(this);
    else if (sameUid(interfaceId, IEditController::iid))
        *obj = static_cast<IEditController*>(this);
    else
        return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API Vst3Effect::addRef() { return references_.fetch_add(1) + 1; }

uint32 PLUGIN_API Vst3Effect::release() {
    const uint32 left = references_.fetch_sub(1) - 1;
    if (left == 0) {
        terminate();
        delete this;
    }
    return left;
}

// ---- IPluginBase --------------------------------------------------------------------------------

// A host that finds the controller on the component initialises and terminates the object once
// through each interface: the second call of either is answered the same and does nothing. Nothing
// of the host's context is needed.
tresult PLUGIN_API Vst3Effect::initialize(FUnknown* /*context*/) {
    initialized_ = true;
    return kResultOk;
}

tresult PLUGIN_API Vst3Effect::terminate() {
    if (initialized_) setComponentHandler(nullptr);
    initialized_ = false;
    return kResultOk;
}

// ---- IComponent ---------------------------------------------------------------------------------

// The controller is this object: hosts find it with queryInterface.
tresult PLUGIN_API Vst3Effect::getControllerClassId(TUID /*classId*/) { return kNotImplemented; }

tresult PLUGIN_API Vst3Effect::setIoMode(IoMode /*mode*/) { return kResultOk; }

int32 PLUGIN_API Vst3Effect::getBusCount(MediaType type, BusDirection dir) {
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult PLUGIN_API Vst3Effect::getBusInfo(MediaType type, BusDirection dir, int32 index,
                                          BusInfo& bus) {
    if (type != kAudio || (dir != kInput && dir != kOutput) || index != 0) return kInvalidArgument;
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = kAudio;
    bus.direction = dir;
    bus.channelCount = 2;
    copyToUtf16(bus.name, std::size(bus.name), dir == kInput ? "Stereo In" : "Stereo Out");
    bus.busType = kMain;
    bus.flags = kDefaultActive;
    return kResultOk;
}

tresult PLUGIN_API Vst3Effect::getRoutingInfo(RoutingInfo& /*inInfo*/, RoutingInfo& /*outInfo*/) {
    return kNotImplemented;
}

tresult PLUGIN_API Vst3Effect::activateBus(MediaType type, BusDirection dir, int32 index,
                                           TBool /*state*/) {
    if (type != kAudio || (dir != kInput && dir != kOutput) || index != 0) return kInvalidArgument;
    return kResultTrue;
}

// Activation changes nothing in the signal path, as the VST 2.4 build's resume and suspend: its
// state is the filters' and the generators', and process() needs no buffers of its own.
tresult PLUGIN_API Vst3Effect::setActive(TBool /*state*/) { return kResultOk; }

tresult PLUGIN_API Vst3Effect::setState(IBStream* state) {
    if (!state) return kInvalidArgument;
    const std::optional<effect::ComponentState> decoded = readComponentState(state);
    if (!decoded) return kResultFalse;
    effect::applyComponentState(*decoded, processor_.bands());
    processor_.setBypass(decoded->bypass);
    for (int i = 0; i < effect::kNumParameters; ++i)
        controllerValues_[static_cast<std::size_t>(i)].store(
            decoded->bands[static_cast<std::size_t>(i)]);
    controllerValues_[kBypassParamId].store(decoded->bypass ? 1.0 : 0.0);
    return kResultOk;
}

// Written from where the stream stands; a stream may take fewer bytes per call than offered.
tresult PLUGIN_API Vst3Effect::getState(IBStream* state) {
    if (!state) return kInvalidArgument;
    effect::ComponentStateBytes bytes =
        effect::encodeComponentState(processor_.bands(), processor_.bypass());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto left = static_cast<int32>(bytes.size() - written);
        int32 put = 0;
        if (state->write(bytes.data() + written, left, &put) != kResultOk || put <= 0 || put > left)
            return kResultFalse;
        written += static_cast<std::size_t>(put);
    }
    return kResultOk;
}

// ---- IAudioProcessor ----------------------------------------------------------------------------

// Stereo in, stereo out, and nothing else: any other request is refused and stereo stays.
tresult PLUGIN_API Vst3Effect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                  SpeakerArrangement* outputs, int32 numOuts) {
    const bool stereo = numIns == 1 && numOuts == 1 && inputs && outputs && inputs[0] == kStereo &&
                        outputs[0] == kStereo;
    return stereo ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Vst3Effect::getBusArrangement(BusDirection dir, int32 index,
                                                 SpeakerArrangement& arr) {
    if ((dir != kInput && dir != kOutput) || index != 0) return kInvalidArgument;
    arr = kStereo;
    return kResultTrue;
}

tresult PLUGIN_API Vst3Effect::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue
                                                                              : kResultFalse;
}

// Any positive rate is taken; the block length is not needed (the processor takes any length).
tresult PLUGIN_API Vst3Effect::setupProcessing(ProcessSetup& setup) {
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
    if (!(setup.sampleRate > 0.0)) return kInvalidArgument;
    setupRate_ = setup.sampleRate;
    processor_.setRate(setup.sampleRate);
    return kResultOk;
}

uint32 PLUGIN_API Vst3Effect::getTailSamples() { return effect::tailSamples(setupRate_); }

void Vst3Effect::applyToProcessor(ParamID id, ParamValue value) noexcept {
    if (isBand(id))
        processor_.setBand(static_cast<int>(id), value);
    else if (id == kBypassParamId)
        processor_.setBypass(isOn(value));
}

// Samples [from, to) of the block, when both main buses have both channels.
template <typename Sample>
void Vst3Effect::runPiece(ProcessData& data, std::int32_t from, std::int32_t to) noexcept {
    if (to <= from || data.numInputs < 1 || data.numOutputs < 1 || !data.inputs || !data.outputs)
        return;
    const AudioBusBuffers& in = data.inputs[0];
    const AudioBusBuffers& out = data.outputs[0];
    if (in.numChannels < 2 || out.numChannels < 2) return;
    Sample* const* inputs;
    Sample* const* outputs;
    if constexpr (sizeof(Sample) == sizeof(float)) {
        inputs = in.channelBuffers32;
        outputs = out.channelBuffers32;
    } else {
        inputs = in.channelBuffers64;
        outputs = out.channelBuffers64;
    }
    if (!inputs || !outputs || !inputs[0] || !inputs[1] || !outputs[0] || !outputs[1]) return;
    const auto at = static_cast<std::size_t>(from);
    processor_.process(inputs[0] + at, inputs[1] + at, outputs[0] + at, outputs[1] + at,
                       static_cast<std::uint32_t>(to - from));
}

// The block runs in pieces between the parameter changes: the queues' points are taken in order of
// their offsets (the earlier queue first at the same offset), the audio before a point is
// processed with the values that held until then, and the point's value holds from its offset on.
// An offset outside the block is brought into it, and a point before the position already reached
// acts at that position. A block of no samples only applies its changes.
tresult PLUGIN_API Vst3Effect::process(ProcessData& data) {
    const int32 frames = std::max(data.numSamples, 0);
    const bool doubles = data.symbolicSampleSize == kSample64;
    const bool known = doubles || data.symbolicSampleSize == kSample32;

    std::array<QueueCursor, kMaxQueues> cursors{};
    int active = 0;
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 queues = changes->getParameterCount();
        for (int32 q = 0; q < queues && active < kMaxQueues; ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (!queue) continue;
            QueueCursor cursor{queue, queue->getParameterId(), queue->getPointCount(), 0, 0, 0.0};
            if (isParameterId(cursor.id) && cursor.load())
                cursors[static_cast<std::size_t>(active++)] = cursor;
        }
    }

    int32 position = 0;
    const auto runTo = [&](int32 end) {
        if (known && doubles)
            runPiece<double>(data, position, end);
        else if (known)
            runPiece<float>(data, position, end);
        position = end;
    };
    while (active > 0) {
        int earliest = 0;
        for (int c = 1; c < active; ++c)
            if (cursors[static_cast<std::size_t>(c)].offset <
                cursors[static_cast<std::size_t>(earliest)].offset)
                earliest = c;
        QueueCursor& cursor = cursors[static_cast<std::size_t>(earliest)];
        runTo(std::clamp(cursor.offset, position, frames));
        applyToProcessor(cursor.id, cursor.value);
        ++cursor.next;
        if (!cursor.load()) {
            std::move(cursors.begin() + earliest + 1, cursors.begin() + active,
                      cursors.begin() + earliest);
            --active;
        }
    }
    runTo(frames);

    if (data.outputs)
        for (int32 b = 0; b < data.numOutputs; ++b) data.outputs[b].silenceFlags = 0;
    return known ? kResultOk : kInvalidArgument;
}

// ---- IEditController ----------------------------------------------------------------------------

tresult PLUGIN_API Vst3Effect::setComponentState(IBStream* state) {
    if (!state) return kInvalidArgument;
    const std::optional<effect::ComponentState> decoded = readComponentState(state);
    if (!decoded) return kResultFalse;
    for (int i = 0; i < effect::kNumParameters; ++i)
        controllerValues_[static_cast<std::size_t>(i)].store(
            decoded->bands[static_cast<std::size_t>(i)]);
    controllerValues_[kBypassParamId].store(decoded->bypass ? 1.0 : 0.0);
    return kResultOk;
}

// The controller has no state of its own.
tresult PLUGIN_API Vst3Effect::setControllerState(IBStream* state) {
    return state ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API Vst3Effect::getControllerState(IBStream* state) {
    return state ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API Vst3Effect::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    if (paramIndex < 0 || paramIndex >= kNumVst3Parameters) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = static_cast<ParamID>(paramIndex);
    info.unitId = kRootUnitId;
    if (isBand(info.id)) {
        const char* name = effect::kParameterNames[static_cast<std::size_t>(paramIndex)];
        copyToUtf16(info.title, std::size(info.title), name);
        copyToUtf16(info.shortTitle, std::size(info.shortTitle), name);
        info.stepCount = 0;
        info.defaultNormalizedValue = effect::kParameterDefault;
        info.flags = kCanAutomate;
    } else {
        copyToUtf16(info.title, std::size(info.title), "Bypass");
        copyToUtf16(info.shortTitle, std::size(info.shortTitle), "Bypass");
        info.stepCount = 1;
        info.defaultNormalizedValue = 0.0;
        info.flags = kCanAutomate | kIsBypass;
    }
    return kResultOk;
}

// A band shows the VST 2.4 build's display text of the value as a float; bypass "Off" or "On".
tresult PLUGIN_API Vst3Effect::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                     String128 string) {
    if (!isParameterId(id) || !string) return kInvalidArgument;
    if (id == kBypassParamId) {
        copyToUtf16(string, 128, isOn(valueNormalized) ? "On" : "Off");
        return kResultTrue;
    }
    char text[kDisplayLength + 1];
    effect::float2string(static_cast<float>(valueNormalized), text, kDisplayLength);
    copyToUtf16(string, 128, text);
    return kResultTrue;
}

tresult PLUGIN_API Vst3Effect::getParamValueByString(ParamID id, TChar* string,
                                                     ParamValue& valueNormalized) {
    if (!isParameterId(id) || !string) return kInvalidArgument;
    std::array<char, 128> buffer{};
    const std::optional<std::string_view> text = asciiText(string, buffer);
    if (!text) return kResultFalse;
    if (id == kBypassParamId) {
        const std::string_view word = trimmed(*text);
        if (word == "Off" || word == "0") {
            valueNormalized = 0.0;
        } else if (word == "On" || word == "1") {
            valueNormalized = 1.0;
        } else {
            return kResultFalse;
        }
        return kResultTrue;
    }
    const std::optional<float> value = effect::valueFromText(*text);
    if (!value) return kResultFalse;
    valueNormalized = *value;
    return kResultTrue;
}

// The values are normalised already: plain and normalised are the same number.
ParamValue PLUGIN_API Vst3Effect::normalizedParamToPlain(ParamID /*id*/,
                                                         ParamValue valueNormalized) {
    return valueNormalized;
}

ParamValue PLUGIN_API Vst3Effect::plainParamToNormalized(ParamID /*id*/, ParamValue plainValue) {
    return plainValue;
}

ParamValue PLUGIN_API Vst3Effect::getParamNormalized(ParamID id) {
    return isParameterId(id) ? controllerValues_[id].load() : 0.0;
}

// The controller's value only: the processor gets it through the parameter queues.
tresult PLUGIN_API Vst3Effect::setParamNormalized(ParamID id, ParamValue value) {
    if (!isParameterId(id)) return kInvalidArgument;
    controllerValues_[id].store(value);
    return kResultOk;
}

tresult PLUGIN_API Vst3Effect::setComponentHandler(IComponentHandler* handler) {
    if (handler == handler_) return kResultOk;
    if (handler) handler->addRef();
    if (handler_) handler_->release();
    handler_ = handler;
    return kResultOk;
}

IPlugView* PLUGIN_API Vst3Effect::createView(FIDString /*name*/) { return nullptr; }

}  // namespace varnix
