// A host for tests of the VST 3 build: the bundle this tree built (VARNIX_VST3_PLUGIN_PATH), opened
// once per process and reached only through its exported functions (ModuleEntry or InitDll,
// GetPluginFactory, ModuleExit or ExitDll) and the objects the factory creates, as a DAW reaches
// it. Like test_host.h for VST 2.4 it is free to make any call in any order; the helpers below are
// the sequences hosts make (sheet 5.1), each call's answer handed back for the test to judge.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/shared_library.h"
#include "tests/support/vst3_host_objects.h"

namespace varnix::test::vst3host {

// The module's entry and exit: ModuleEntry(handle) and ModuleExit on Linux, InitDll and ExitDll on
// Windows. Answers what the module answered; false when it lacks the function.
inline bool enterModule(const SharedLibrary& library) {
#ifdef _WIN32
    const auto entry = reinterpret_cast<InitDllProc>(library.symbol("InitDll"));
    return entry && entry();
#else
    const auto entry = reinterpret_cast<ModuleEntryProc>(library.symbol("ModuleEntry"));
    return entry && entry(library.nativeHandle());
#endif
}
inline bool leaveModule(const SharedLibrary& library) {
#ifdef _WIN32
    const auto exit = reinterpret_cast<ExitDllProc>(library.symbol("ExitDll"));
#else
    const auto exit = reinterpret_cast<ModuleExitProc>(library.symbol("ModuleExit"));
#endif
    return exit && exit();
}
inline Ref<IPluginFactory> pluginFactory(const SharedLibrary& library) {
    const auto get = reinterpret_cast<GetFactoryProc>(library.symbol("GetPluginFactory"));
    return Ref<IPluginFactory>(get ? get() : nullptr);
}

// The built module, entered once for the whole test process, with the factory a host keeps while
// it has instances. Left (factory released, then the exit function) when the process ends.
class Module {
public:
    explicit Module(const std::string& path) : library_(path) {
        if (!enterModule(library_)) throw std::runtime_error(path + ": the entry function failed");
        factory_ = pluginFactory(library_);
        if (!factory_) throw std::runtime_error(path + ": GetPluginFactory gave no factory");
    }
    ~Module() {
        factory_.reset();
        leaveModule(library_);
    }
    const SharedLibrary& library() const { return library_; }
    IPluginFactory* factory() const { return factory_.get(); }

private:
    SharedLibrary library_;
    Ref<IPluginFactory> factory_;
};

inline const Module& builtModule() {
    static const Module module(VARNIX_VST3_PLUGIN_PATH);
    return module;
}

// The longest block the helpers set up, the validator's maximum.
inline constexpr std::int32_t kMaxBlock = 8192;

// One instance of the effect through its three interfaces, with the host application it is
// initialised with. Closing it (or its end) terminates it if it was initialised and releases the
// three references; close() answers the count the last release left, 0 when the object is gone.
class Effect {
public:
    // Seeds the C library's rand right before createInstance, as the VST 2.4 host seeds it before
    // the entry call, so that both builds' noise is the same.
    explicit Effect(unsigned seed = 1, bool initialise = true,
                    IPluginFactory* factory = builtModule().factory()) {
        const Uid cid = effectClassId();
        const Uid iid = iidOf<IComponent>();
        std::srand(seed);
        if (factory->createInstance(cid.data(), iid.data(), component_.out()) != kResultOk ||
            !component_)
            throw std::runtime_error("createInstance gave no IComponent");
        processor_ = query<IAudioProcessor>(component_.get());
        controller_ = query<IEditController>(component_.get());
        if (!processor_ || !controller_)
            throw std::runtime_error("the component has no IAudioProcessor or IEditController");
        if (initialise && initialize() != kResultOk) throw std::runtime_error("initialize failed");
    }
    ~Effect() { close(); }
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    IComponent* component() const { return component_.get(); }
    IAudioProcessor* processor() const { return processor_.get(); }
    IEditController* controller() const { return controller_.get(); }
    HostApplication& host() { return host_; }

    tresult initialize(FUnknown* context) {
        const tresult r = component_->initialize(context);
        if (r == kResultOk) initialised_ = true;
        return r;
    }
    tresult initialize() { return initialize(&host_); }
    tresult terminate() {
        initialised_ = false;
        return component_->terminate();
    }

    tresult setup(double rate, std::int32_t sampleSize = kSample32,
                  std::int32_t maxBlock = kMaxBlock, std::int32_t mode = kRealtime) {
        ProcessSetup s{};
        s.processMode = mode;
        s.symbolicSampleSize = sampleSize;
        s.maxSamplesPerBlock = maxBlock;
        s.sampleRate = rate;
        return processor_->setupProcessing(s);
    }
    tresult setActive(bool on) { return component_->setActive(on ? 1 : 0); }
    tresult setProcessing(bool on) { return processor_->setProcessing(on ? 1 : 0); }

    // Set up, buses on, active and processing, as the validator and Ardour go (sheet 5.1); answers
    // whether every call said kResultOk (setProcessing's answer is not judged: hosts cannot rely on
    // it).
    bool start(double rate, std::int32_t sampleSize = kSample32,
               std::int32_t maxBlock = kMaxBlock) {
        bool ok = setup(rate, sampleSize, maxBlock) == kResultOk;
        for (BusDirection d : {kInput, kOutput})
            ok = component_->activateBus(kAudio, d, 0, 1) == kResultOk && ok;
        ok = setActive(true) == kResultOk && ok;
        setProcessing(true);
        return ok;
    }
    bool stop() {
        setProcessing(false);
        return setActive(false) == kResultOk;
    }

    // One call over stereo buses with the channel arrays given (outputs may be the inputs).
    template <typename T>
    tresult process(const T* inL, const T* inR, T* outL, T* outR, std::int32_t frames,
                    IParameterChanges* changes = nullptr) const {
        ProcessCall<T> call(inL, inR, outL, outR, frames, changes);
        return processor_->process(call.data);
    }

    // The component's state, written into a stream that is empty or holds `before` in front
    // (the stream positioned after it); the bytes the plug-in wrote, or nothing if it refused.
    std::vector<unsigned char> state(std::vector<unsigned char> before = {},
                                     std::int32_t maxPerCall = 0) const {
        MemoryStream stream(before, static_cast<std::int64_t>(before.size()));
        stream.maxPerCall = maxPerCall;
        if (component_->getState(&stream) != kResultOk) return {};
        return stream.from(before.size());
    }
    tresult setState(const std::vector<unsigned char>& bytes) const {
        MemoryStream stream(bytes);
        return component_->setState(&stream);
    }
    tresult setComponentState(const std::vector<unsigned char>& bytes) const {
        MemoryStream stream(bytes);
        return controller_->setComponentState(&stream);
    }
    ParamValue value(ParamID id) const { return controller_->getParamNormalized(id); }

    // Terminated if initialised, the three references released: the count the last release left.
    std::uint32_t close() {
        if (!component_) return 0;
        if (initialised_) terminate();
        controller_.reset();
        processor_.reset();
        return component_.release();
    }

private:
    HostApplication host_;
    Ref<IComponent> component_;
    Ref<IAudioProcessor> processor_;
    Ref<IEditController> controller_;
    bool initialised_ = false;
};

}  // namespace varnix::test::vst3host
