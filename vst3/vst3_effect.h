// The Varnix effect as a VST 3 host sees it: one object that is both the processor (component and
// audio processor) and the edit controller, with no editor, no events and one stereo bus each way.
// Parameters 0 to 5 are the six bands in effect/parameters.h's order, 6 is the bypass switch.
//
// It keeps two sets of values, as a united object must: the processor's (effect::EffectProcessor,
// set by the parameter queues in process() and by the component's setState) and the controller's
// (what getParamNormalized answers, set by the host's setParamNormalized, by setState and by
// setComponentState). The host tells each side separately; neither reports to the other.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "abi/vst3.h"
#include "effect/effect_processor.h"
#include "effect/identity.h"
#include "effect/parameters.h"

namespace varnix {

// The class ID, fixed forever. It is the one a host derives from the VST 2.4 effect's unique ID and
// lower-cased name to replace that effect by this one: the bytes "VST", the unique ID big-endian,
// then the first nine characters of the name ("varnix") padded with zeros, read as four words.
namespace vst3_class_id {

constexpr char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

constexpr std::array<std::uint8_t, 16> textBytes() {
    std::array<std::uint8_t, 16> bytes{'V', 'S', 'T'};
    const auto id = static_cast<std::uint32_t>(effect::kVst2UniqueId);
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(3 + i)] = static_cast<std::uint8_t>(id >> (24 - 8 * i));
    const char* name = effect::kEffectName;
    for (std::size_t i = 0; i < 9 && name[i] != '\0'; ++i)
        bytes[7 + i] = static_cast<std::uint8_t>(lowerCase(name[i]));
    return bytes;
}

constexpr std::uint32_t word(int index) {
    const std::array<std::uint8_t, 16> bytes = textBytes();
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | bytes[static_cast<std::size_t>(4 * index + i)];
    return value;
}

inline constexpr std::array<std::uint32_t, 4> kWords = {word(0), word(1), word(2), word(3)};
static_assert(kWords[0] == 0x56535476 && kWords[1] == 0x726E7876 && kWords[2] == 0x61726E69 &&
                  kWords[3] == 0x78000000,
              "the class ID is stored in hosts' projects: it may never change");

}  // namespace vst3_class_id

inline constexpr vst3::Uid kVst3ClassId =
    vst3::makeUid(vst3_class_id::kWords[0], vst3_class_id::kWords[1], vst3_class_id::kWords[2],
                  vst3_class_id::kWords[3]);

// The parameter IDs: the six bands, then bypass.
inline constexpr vst3::ParamID kBypassParamId = effect::kNumParameters;
inline constexpr int kNumVst3Parameters = effect::kNumParameters + 1;

class Vst3Effect final : public vst3::IComponent,
                         public vst3::IAudioProcessor,
                         public vst3::IProcessContextRequirements,
                         public vst3::IEditController {
public:
    // Draws the generators' seeds from rand(), as the VST 2.4 build does when it creates its
    // instance.
    Vst3Effect() noexcept;
    Vst3Effect(const Vst3Effect&) = delete;
    Vst3Effect& operator=(const Vst3Effect&) = delete;

    // FUnknown: one count for every interface; at zero the object deletes itself.
    vst3::tresult PLUGIN_API queryInterface(const vst3::TUID interfaceId, void** obj) override;
    vst3::uint32 PLUGIN_API addRef() override;
    vst3::uint32 PLUGIN_API release() override;

    // IPluginBase, reached through the component and through the controller alike.
    vst3::tresult PLUGIN_API initialize(vst3::FUnknown* context) override;
    vst3::tresult PLUGIN_API terminate() override;

    // IComponent
    vst3::tresult PLUGIN_API getControllerClassId(vst3::TUID classId) override;
    vst3::tresult PLUGIN_API setIoMode(vst3::IoMode mode) override;
    vst3::int32 PLUGIN_API getBusCount(vst3::MediaType type, vst3::BusDirection dir) override;
    vst3::tresult PLUGIN_API getBusInfo(vst3::MediaType type, vst3::BusDirection dir,
                                        vst3::int32 index, vst3::BusInfo& bus) override;
    vst3::tresult PLUGIN_API getRoutingInfo(vst3::RoutingInfo& inInfo,
                                            vst3::RoutingInfo& outInfo) override;
    vst3::tresult PLUGIN_API activateBus(vst3::MediaType type, vst3::BusDirection dir,
                                         vst3::int32 index, vst3::TBool state) override;
    vst3::tresult PLUGIN_API setActive(vst3::TBool state) override;
    vst3::tresult PLUGIN_API setState(vst3::IBStream* state) override;
    vst3::tresult PLUGIN_API getState(vst3::IBStream* state) override;

    // IAudioProcessor
    vst3::tresult PLUGIN_API setBusArrangements(vst3::SpeakerArrangement* inputs,
                                                vst3::int32 numIns,
                                                vst3::SpeakerArrangement* outputs,
                                                vst3::int32 numOuts) override;
    vst3::tresult PLUGIN_API getBusArrangement(vst3::BusDirection dir, vst3::int32 index,
                                               vst3::SpeakerArrangement& arr) override;
    vst3::tresult PLUGIN_API canProcessSampleSize(vst3::int32 symbolicSampleSize) override;
    vst3::uint32 PLUGIN_API getLatencySamples() override { return 0; }
    vst3::tresult PLUGIN_API setupProcessing(vst3::ProcessSetup& setup) override;
    vst3::tresult PLUGIN_API setProcessing(vst3::TBool) override { return vst3::kResultOk; }
    vst3::tresult PLUGIN_API process(vst3::ProcessData& data) override;
    vst3::uint32 PLUGIN_API getTailSamples() override;

    // IProcessContextRequirements: an equaliser needs nothing of the host's transport.
    vst3::uint32 PLUGIN_API getProcessContextRequirements() override { return 0; }

    // IEditController
    vst3::tresult PLUGIN_API setComponentState(vst3::IBStream* state) override;
    vst3::tresult PLUGIN_API setControllerState(vst3::IBStream* state) override;
    vst3::tresult PLUGIN_API getControllerState(vst3::IBStream* state) override;
    vst3::int32 PLUGIN_API getParameterCount() override { return kNumVst3Parameters; }
    vst3::tresult PLUGIN_API getParameterInfo(vst3::int32 paramIndex,
                                              vst3::ParameterInfo& info) override;
    vst3::tresult PLUGIN_API getParamStringByValue(vst3::ParamID id,
                                                   vst3::ParamValue valueNormalized,
                                                   vst3::String128 string) override;
    vst3::tresult PLUGIN_API getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                                   vst3::ParamValue& valueNormalized) override;
    vst3::ParamValue PLUGIN_API normalizedParamToPlain(vst3::ParamID id,
                                                       vst3::ParamValue valueNormalized) override;
    vst3::ParamValue PLUGIN_API plainParamToNormalized(vst3::ParamID id,
                                                       vst3::ParamValue plainValue) override;
    vst3::ParamValue PLUGIN_API getParamNormalized(vst3::ParamID id) override;
    vst3::tresult PLUGIN_API setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
    vst3::tresult PLUGIN_API setComponentHandler(vst3::IComponentHandler* handler) override;
    vst3::IPlugView* PLUGIN_API createView(vst3::FIDString name) override;

private:
    ~Vst3Effect() = default;

    // A processor-side change: a band's value or the switch.
    void applyToProcessor(vst3::ParamID id, vst3::ParamValue value) noexcept;
    template <typename Sample>
    void runPiece(vst3::ProcessData& data, std::int32_t from, std::int32_t to) noexcept;

    std::atomic<vst3::uint32> references_{1};
    bool initialized_ = false;
    vst3::IComponentHandler* handler_ = nullptr;  // kept with a reference, UI thread only

    effect::EffectProcessor processor_;
    // The rate of the last accepted setupProcessing, as given (the processor keeps it as float).
    double setupRate_ = 44100.0;
    // The controller's view: normalised values by parameter ID.
    std::array<std::atomic<double>, kNumVst3Parameters> controllerValues_;
};

}  // namespace varnix
