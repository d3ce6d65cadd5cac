// The VST 3 host of the entry benchmark: the bundle's binary opened once and entered
// (ModuleEntry, GetPluginFactory), the effect found in the factory's class list by its category,
// and one instance driven as a host drives it: initialise, set up processing in one precision,
// send the bands to the controller and, as parameter changes, with the first block, start, then
// one call per block over one stereo input and one stereo output bus. The host objects the
// plug-in reads live in the instance and allocate nothing once made.
#pragma once

#include <dlfcn.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "abi/vst3.h"
#include "dsp/filter_bank.h"

namespace varnix::bench::vst3host {

using namespace ::vst3;

// A host object's FUnknown: it answers FUnknown and its own interface, and its count never
// deletes it (it lives in the host's storage).
template <class I>
class HostObject : public I {
public:
    tresult PLUGIN_API queryInterface(const TUID asked, void** obj) override {
        if (!obj) return kInvalidArgument;
        if (sameUid(asked, FUnknown::iid) || sameUid(asked, I::iid)) {
            addRef();
            *obj = static_cast<I*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++references_; }
    uint32 PLUGIN_API release() override { return --references_; }

protected:
    HostObject() = default;
    ~HostObject() = default;

private:
    uint32 references_ = 1;
};

class HostApplication final : public HostObject<IHostApplication> {
public:
    tresult PLUGIN_API getName(String128 name) override {
        const char* text = "Varnix entry benchmark";
        std::size_t i = 0;
        for (; text[i] != '\0'; ++i) name[i] = static_cast<char16>(text[i]);
        name[i] = 0;
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override {
        if (obj) *obj = nullptr;
        return kResultFalse;
    }
};

// One parameter's one point, at the start of the block.
class PointQueue final : public HostObject<IParamValueQueue> {
public:
    ParamID id = 0;
    ParamValue value = 0.0;

    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& v) override {
        if (index != 0) return kResultFalse;
        sampleOffset = 0;
        v = value;
        return kResultTrue;
    }
    tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }
};

// A call's input changes: none, or each band's value at offset 0 (parameter IDs 0 to 5 are the
// bands in their order).
class BandChanges final : public HostObject<IParameterChanges> {
public:
    explicit BandChanges(const dsp::BandValues* bands = nullptr) {
        if (!bands) return;
        for (std::size_t i = 0; i < queues_.size(); ++i) {
            queues_[i].id = static_cast<ParamID>(i);
            queues_[i].value = (*bands)[i];
        }
        count_ = static_cast<int32>(queues_.size());
    }
    int32 PLUGIN_API getParameterCount() override { return count_; }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override {
        return index >= 0 && index < count_ ? &queues_[static_cast<std::size_t>(index)] : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32& index) override {
        index = -1;
        return nullptr;
    }

private:
    std::array<PointQueue, dsp::kNumBands> queues_{};
    int32 count_ = 0;
};

// The built module, opened and entered once for the whole run, with its factory and the class ID
// of its audio effect. Left (factory released, ModuleExit) when the process ends.
class Module {
public:
    static Module& built() {
        static Module module(VARNIX_VST3_PLUGIN_PATH);
        return module;
    }
    ~Module() {
        if (factory_) factory_->release();
        if (exit_) exit_();
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Empty when the module is ready, else what failed.
    const std::string& failure() const { return failure_; }
    IPluginFactory* factory() const { return factory_; }
    const char* effectClass() const { return effectClass_.data(); }

private:
    explicit Module(const char* path) {
        void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            failure_ = std::string("dlopen failed: ") + dlerror();
            return;
        }
        const auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(handle, "ModuleEntry"));
        exit_ = reinterpret_cast<ModuleExitProc>(dlsym(handle, "ModuleExit"));
        const auto get = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
        if (!entry || !get || !entry(handle)) {
            failure_ = "ModuleEntry or GetPluginFactory missing or failed";
            exit_ = nullptr;
            return;
        }
        factory_ = get();
        if (!factory_) {
            failure_ = "GetPluginFactory gave no factory";
            return;
        }
        const int32 classes = factory_->countClasses();
        for (int32 i = 0; i < classes; ++i) {
            PClassInfo info{};
            if (factory_->getClassInfo(i, &info) == kResultOk &&
                std::strncmp(info.category, kVstAudioEffectClass, sizeof info.category) == 0) {
                std::memcpy(effectClass_.data(), info.cid, effectClass_.size());
                return;
            }
        }
        failure_ = "the factory lists no audio effect class";
    }

    IPluginFactory* factory_ = nullptr;
    ModuleExitProc exit_ = nullptr;
    Uid effectClass_{};
    std::string failure_;
};

// The interface `To` of the object `from`, or null.
template <class To>
To* query(FUnknown* from) {
    void* obj = nullptr;
    if (!from || from->queryInterface(To::iid.data(), &obj) != kResultOk) return nullptr;
    return static_cast<To*>(obj);
}

// One instance of the effect in the precision of Sample, set up for blocks of `frames` at `rate`
// with `bands` and processing; failure() is empty when every call went through. process() runs
// one block; the first carries the bands as parameter changes, later ones an empty list.
template <class Sample>
class Instance {
public:
    static constexpr int32 kSampleSize = sizeof(Sample) == sizeof(double) ? kSample64 : kSample32;

    Instance(double rate, int frames, const dsp::BandValues& bands) : bandChanges_(&bands) {
        Module& module = Module::built();
        if (!module.failure().empty()) {
            failure_ = module.failure();
            return;
        }
        void* obj = nullptr;
        if (module.factory()->createInstance(module.effectClass(), IComponent::iid.data(), &obj) !=
                kResultOk ||
            !obj) {
            failure_ = "createInstance gave no IComponent";
            return;
        }
        component_ = static_cast<IComponent*>(obj);
        processor_ = query<IAudioProcessor>(component_);
        controller_ = query<IEditController>(component_);
        if (!processor_ || !controller_) {
            failure_ = "the component has no IAudioProcessor or IEditController";
            return;
        }
        if (component_->initialize(&host_) != kResultOk) {
            failure_ = "initialize failed";
            return;
        }
        initialised_ = true;
        ProcessSetup setup{kRealtime, kSampleSize, static_cast<int32>(frames), rate};
        if (processor_->canProcessSampleSize(kSampleSize) != kResultTrue ||
            processor_->setupProcessing(setup) != kResultOk) {
            failure_ = "setupProcessing refused the precision or the rate";
            return;
        }
        for (BusDirection direction : {kInput, kOutput})
            component_->activateBus(kAudio, direction, 0, 1);
        for (int i = 0; i < dsp::kNumBands; ++i)
            controller_->setParamNormalized(static_cast<ParamID>(i),
                                            bands[static_cast<std::size_t>(i)]);
        if (component_->setActive(1) != kResultOk) {
            failure_ = "setActive(true) failed";
            return;
        }
        active_ = true;
        processor_->setProcessing(1);

        input_.numChannels = 2;
        output_.numChannels = 2;
        channels(input_) = inputs_;
        channels(output_) = outputs_;
        data_.processMode = kRealtime;
        data_.symbolicSampleSize = kSampleSize;
        data_.numInputs = 1;
        data_.numOutputs = 1;
        data_.inputs = &input_;
        data_.outputs = &output_;
        data_.inputParameterChanges = &bandChanges_;
    }
    ~Instance() {
        if (active_) {
            processor_->setProcessing(0);
            component_->setActive(0);
        }
        if (initialised_) component_->terminate();
        if (controller_) controller_->release();
        if (processor_) processor_->release();
        if (component_) component_->release();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const std::string& failure() const { return failure_; }

    // One block, as a host's cycle hands it over: new channel arrays, the call's changes.
    tresult process(const Sample* inL, const Sample* inR, Sample* outL, Sample* outR, int frames) {
        inputs_[0] = const_cast<Sample*>(inL);
        inputs_[1] = const_cast<Sample*>(inR);
        outputs_[0] = outL;
        outputs_[1] = outR;
        data_.numSamples = static_cast<int32>(frames);
        const tresult result = processor_->process(data_);
        data_.inputParameterChanges = &noChanges_;
        return result;
    }

private:
    static Sample**& channels(AudioBusBuffers& bus) {
        if constexpr (sizeof(Sample) == sizeof(double)) {
            return bus.channelBuffers64;
        } else {
            return bus.channelBuffers32;
        }
    }

    HostApplication host_;
    BandChanges bandChanges_;
    BandChanges noChanges_;
    IComponent* component_ = nullptr;
    IAudioProcessor* processor_ = nullptr;
    IEditController* controller_ = nullptr;
    bool initialised_ = false;
    bool active_ = false;
    Sample* inputs_[2] = {};
    Sample* outputs_[2] = {};
    AudioBusBuffers input_{};
    AudioBusBuffers output_{};
    ProcessData data_{};
    std::string failure_;
};

}  // namespace varnix::bench::vst3host
