// A minimal host for tests: loads the built plug-in and talks to it only through the exported entry
// point and the record, as a DAW does. It is not the tool's loader (tool/plugin_loader.h): that one
// is product code, which rejects what it cannot use and reports through the tool's errors, while
// the tests must be free to make any call, in any order, with any host callback, and build without
// the tool.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "abi/vst2.h"
#include "tests/support/shared_library.h"

namespace varnix::test {

using EntryPoint = vst::AEffect* (*)(vst::audioMasterCallback);

// Answers the version query as a 2.4 host and nothing else.
extern "C" inline vst::intptr testHostCallback(vst::AEffect*, vst::int32 opcode, vst::int32,
                                               vst::intptr, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// The entry point a library exports under this name, or null.
inline EntryPoint entryPoint(const SharedLibrary& library, const char* name = "VSTPluginMain") {
    return reinterpret_cast<EntryPoint>(library.symbol(name));
}

// The plug-in this tree built (VARNIX_PLUGIN_PATH), loaded once for the whole test process.
inline const SharedLibrary& builtPlugin() {
    static const SharedLibrary library(VARNIX_PLUGIN_PATH);
    return library;
}

// One effect instance, closed through the record when it goes out of scope.
class Instance {
public:
    // Seeds the C library's rand right before creation, so the instance's noise is reproducible.
    explicit Instance(unsigned seed = 1, vst::audioMasterCallback callback = testHostCallback) {
        const EntryPoint entry = entryPoint(builtPlugin());
        if (!entry) throw std::runtime_error("the built plug-in exports no VSTPluginMain");
        std::srand(seed);
        effect_ = entry(callback);
        if (!effect_) throw std::runtime_error("the entry point returned no effect");
    }
    ~Instance() {
        if (effect_) effect_->dispatcher(effect_, vst::effClose, 0, 0, nullptr, 0.0f);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    vst::AEffect* operator->() const { return effect_; }
    vst::AEffect* record() const { return effect_; }

    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0,
                         void* ptr = nullptr, float opt = 0.0f) const {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    // Closes now and answers what the dispatcher answered.
    vst::intptr close() {
        const vst::intptr answer = dispatch(vst::effClose);
        effect_ = nullptr;
        return answer;
    }
    std::string text(vst::int32 opcode, vst::int32 index = 0) const {
        std::vector<char> buffer(256, '\0');
        dispatch(opcode, index, 0, buffer.data());
        return buffer.data();
    }
    void setSampleRate(float rate) const { dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate); }

    // The state a host saves: a copy of the block effGetChunk hands out (empty if none).
    std::vector<unsigned char> saveChunk(bool isPreset = true) const {
        void* data = nullptr;
        const vst::intptr size = dispatch(vst::effGetChunk, isPreset ? 1 : 0, 0, &data);
        const auto* bytes = static_cast<const unsigned char*>(data);
        return size > 0 && bytes ? std::vector<unsigned char>(bytes, bytes + size)
                                 : std::vector<unsigned char>{};
    }
    vst::intptr restoreChunk(std::vector<unsigned char> bytes, bool isPreset = true) const {
        return dispatch(vst::effSetChunk, isPreset ? 1 : 0, static_cast<vst::intptr>(bytes.size()),
                        bytes.data());
    }

    template <typename T>
    void process(std::vector<T>& left, std::vector<T>& right) const {
        processInto(left, right, left, right);
    }
    template <typename T>
    void processInto(const std::vector<T>& inL, const std::vector<T>& inR, std::vector<T>& outL,
                     std::vector<T>& outR) const {
        T* inputs[2] = {const_cast<T*>(inL.data()), const_cast<T*>(inR.data())};
        T* outputs[2] = {outL.data(), outR.data()};
        const auto frames = static_cast<vst::int32>(inL.size());
        if constexpr (sizeof(T) == sizeof(double)) {
            effect_->processDoubleReplacing(effect_, inputs, outputs, frames);
        } else {
            effect_->processReplacing(effect_, inputs, outputs, frames);
        }
    }

private:
    vst::AEffect* effect_ = nullptr;
};

}  // namespace varnix::test
