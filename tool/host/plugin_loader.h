// Loading a VST 2.4 plug-in file and driving one instance of it through the dispatcher. Everything
// the tool knows about the binary interface is funnelled through here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/vst2.h"

namespace varnix {

using PluginEntry = vst::AEffect* (*)(vst::audioMasterCallback);

// An open plug-in file. Instances created from it must be destroyed before it is.
class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& path() const { return path_; }
    // Seeds the C library's generator right before creation: plug-ins (ours included) seed their
    // noise from rand(), so this is what makes a render repeatable.
    vst::AEffect* create(unsigned seed) const;

private:
    std::string path_;
    void* handle_ = nullptr;
    PluginEntry entry_ = nullptr;
};

enum class Precision { float32, float64 };

// One opened effect. Closing it (effClose) lets the plug-in free itself.
class PluginInstance {
public:
    PluginInstance(const PluginLibrary& library, unsigned seed);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0,
                         void* ptr = nullptr, float opt = 0.0f) const;
    // A text request, with a buffer far larger than the interface's limits because foreign
    // plug-ins do not always keep to them.
    std::string text(vst::int32 opcode, vst::int32 index = 0) const;

    const vst::AEffect& effect() const { return *effect_; }
    int numParams() const { return effect_->numParams; }
    int numInputs() const { return effect_->numInputs; }
    int numOutputs() const { return effect_->numOutputs; }
    bool hasFlag(vst::int32 flag) const { return (effect_->flags & flag) != 0; }

    std::string paramName(int index) const;
    float param(int index) const;
    void setParam(int index, float value);

    std::vector<std::uint8_t> chunk() const;
    void setChunk(const std::vector<std::uint8_t>& data);

    // Fails with a plug-in error when the effect cannot process at this precision.
    void requirePrecision(Precision precision) const;
    // The usual host order: the stream's rate and block size, then the settings, then resume().
    void prepare(double sampleRate, int blockSize);
    void resume();
    void suspend();
    void process(float** inputs, float** outputs, int frames);
    void process(double** inputs, double** outputs, int frames);

private:
    const PluginLibrary& library_;
    vst::AEffect* effect_ = nullptr;
    bool running_ = false;
};

}  // namespace varnix
