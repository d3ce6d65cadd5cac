// The base layer every VST 2.4 effect of ours stands on: it owns the record the host holds and the
// sample rate, and routes the record's entries and the generic opcodes to virtual operations. Only
// plugin/ sees the record; dsp/ never does.
#pragma once

#include "abi/vst2.h"

namespace varnix {

class AudioEffect {
public:
    AudioEffect(vst::int32 numPrograms, vst::int32 numParams) noexcept;
    virtual ~AudioEffect() = default;
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    vst::AEffect* getAeffect() noexcept { return &cEffect; }

    // Called by the host through the record's dispatcher entry, on whichever thread the host uses
    // for the request; must not throw.
    virtual vst::intptr dispatcher(vst::int32 opcode, vst::int32 index, vst::intptr value,
                                   void* ptr, float opt) noexcept;

    // Parameter entries: may be called from any thread, also while a block is being processed.
    virtual void setParameter(vst::int32, float) noexcept {}
    virtual float getParameter(vst::int32) noexcept { return 0.0f; }

    // Processing entries, called on the host's audio thread: no allocation, locks or system calls.
    // Inputs and outputs may be the same buffers.
    virtual void processReplacing(float**, float**, vst::int32) noexcept {}
    virtual void processDoubleReplacing(double**, double**, vst::int32) noexcept {}

    virtual void setProgramName(const char*) noexcept {}
    virtual void getProgramName(char* name) noexcept { name[0] = '\0'; }
    virtual void getParameterLabel(vst::int32, char*) noexcept {}
    virtual void getParameterDisplay(vst::int32, char*) noexcept {}
    virtual void getParameterName(vst::int32, char*) noexcept {}
    virtual vst::int32 getChunk(void**, bool) noexcept { return 0; }
    virtual vst::int32 setChunk(void*, vst::int32, bool) noexcept { return 0; }

    // The base layer's own answers, which the effect takes as they are: opening, closing,
    // suspending and resuming change nothing; the program number stays within the program count.
    void open() noexcept {}
    void close() noexcept {}
    void suspend() noexcept {}
    void resume() noexcept {}
    void setProgram(vst::int32 program) noexcept;
    vst::int32 getProgram() const noexcept { return curProgram; }
    void setSampleRate(float rate) noexcept { sampleRate = rate; }

protected:
    void setNumInputs(vst::int32 count) noexcept { cEffect.numInputs = count; }
    void setNumOutputs(vst::int32 count) noexcept { cEffect.numOutputs = count; }
    void setUniqueID(vst::int32 id) noexcept { cEffect.uniqueID = id; }
    void addFlags(vst::int32 flags) noexcept { cEffect.flags |= flags; }

    float sampleRate = 44100.0f;
    vst::int32 numPrograms;
    vst::int32 curProgram = 0;
    vst::AEffect cEffect{};
};

}  // namespace varnix
