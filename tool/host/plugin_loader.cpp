/*
 * Opens a plug-in shared library, has its entry point build an effect record, and drives that
 * record through its dispatcher and function pointers. Loading and creation check the file, the
 * entry symbol and the record's fields before anything calls through them, and each failed check
 * ends in fail(). An instance goes through effOpen, prepare, resume, process, suspend and
 * effClose; running_ records whether a suspend is still owed. The effect's code lives in the
 * library's mapping, so the library has to outlive its instances.
 */
#include "tool/host/plugin_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tool/common/tool_error.h"

namespace varnix {
namespace {

constexpr vst::int32 kHostVersion = 2400;

// Passed to the entry point and called back by the plug-in, possibly before the effect exists, so
// it uses no state. Plug-ins commonly ask for the version first and give up on 0; every other
// request is answered with 0.
extern "C" vst::intptr hostCallback(vst::AEffect*, vst::int32 opcode, vst::int32, vst::intptr,
                                    void*, float) {
    return opcode == vst::audioMasterVersion ? kHostVersion : 0;
}

std::string hexMagic(vst::int32 magic) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(magic));
    return text;
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    // With an error code, a path that cannot be examined counts as not a file instead of throwing
    // a filesystem exception.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        fail(ExitCode::plugin, "plug-in file " + path + " does not exist or is not a file");
    // RTLD_NOW resolves functions at load time, so an unresolved one is reported here and not in
    // the middle of a render. RTLD_LOCAL keeps the plug-in's symbols from resolving those of
    // libraries loaded later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        fail(ExitCode::plugin, "cannot load plug-in " + path + ": " +
                                   (reason != nullptr ? reason : "unknown reason"));
    }
    // Many Linux plug-ins export only the older name "main".
    for (const char* name : {"VSTPluginMain", "main"}) {
        if (void* symbol = dlsym(handle_, name)) {
            entry_ = reinterpret_cast<PluginEntry>(symbol);
            break;
        }
    }
    if (entry_ == nullptr) {
        // The destructor does not run when a constructor throws, so the handle is closed here
        // first.
        dlclose(handle_);
        fail(ExitCode::plugin, "plug-in " + path + " exports neither VSTPluginMain nor main");
    }
}

PluginLibrary::~PluginLibrary() { dlclose(handle_); }

vst::AEffect* PluginLibrary::create(unsigned seed) const {
    std::srand(seed);
    vst::AEffect* effect = entry_(hostCallback);
    if (effect == nullptr)
        fail(ExitCode::plugin, "plug-in " + path_ + " returned no effect from its entry point");
    // The magic is tested before the other fields, which mean nothing if this is not an effect
    // record.
    if (effect->magic != vst::kEffectMagic)
        fail(ExitCode::plugin, "plug-in " + path_ + " returned a record with magic " +
                                   hexMagic(effect->magic) + " instead of 'VstP'");
    // Checked here rather than trusted: calling through a null entry would crash the tool.
    if (effect->dispatcher == nullptr)
        fail(ExitCode::plugin, "plug-in " + path_ + " returned a record without a dispatcher");
    // An effect without parameters may leave both entries null, since there is no index to call
    // them with.
    if (effect->numParams > 0 &&
        (effect->getParameter == nullptr || effect->setParameter == nullptr))
        fail(ExitCode::plugin,
             "plug-in " + path_ + " has parameters but no getParameter/setParameter entries");
    return effect;
}

PluginInstance::PluginInstance(const PluginLibrary& library, unsigned seed)
    : library_(library), effect_(library.create(seed)) {
    dispatch(vst::effOpen);
    if (numParams() < 0 || numInputs() < 0 || numOutputs() < 0) {
        // A throw from here skips the destructor, so the effect just opened has to be closed by
        // hand.
        dispatch(vst::effClose);
        fail(ExitCode::plugin, "plug-in " + library_.path() + " reports negative counts");
    }
}

PluginInstance::~PluginInstance() {
    // An effect still switched on is switched off before it is closed; after effClose, effect_ may
    // already be freed.
    if (running_) suspend();
    dispatch(vst::effClose);
}

vst::intptr PluginInstance::dispatch(vst::int32 opcode, vst::int32 index, vst::intptr value,
                                     void* ptr, float opt) const {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// The zeroed buffer gives an empty string when the plug-in ignores the request, and the forced
// last byte ends a text that fills all 256 bytes.
std::string PluginInstance::text(vst::int32 opcode, vst::int32 index) const {
    char buffer[256] = {};
    dispatch(opcode, index, 0, buffer);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

std::string PluginInstance::paramName(int index) const { return text(vst::effGetParamName, index); }

float PluginInstance::param(int index) const { return effect_->getParameter(effect_, index); }

void PluginInstance::setParam(int index, float value) {
    effect_->setParameter(effect_, index, value);
}

std::vector<std::uint8_t> PluginInstance::chunk() const {
    if (!hasFlag(vst::effFlagsProgramChunks))
        fail(ExitCode::preset,
             "plug-in " + library_.path() + " does not store its state as a chunk");
    void* data = nullptr;
    // Index 1 asks for the current program alone, 0 would mean the whole bank; setChunk passes the
    // same 1. The plug-in keeps ownership of the block, so the bytes are copied out before
    // returning.
    const vst::intptr size = dispatch(vst::effGetChunk, 1, 0, &data);
    if (size <= 0 || data == nullptr)
        fail(ExitCode::preset, "plug-in " + library_.path() + " returned an empty state chunk");
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return {bytes, bytes + size};
}

void PluginInstance::setChunk(const std::vector<std::uint8_t>& data) {
    if (!hasFlag(vst::effFlagsProgramChunks))
        fail(ExitCode::preset,
             "plug-in " + library_.path() + " does not take its state as a chunk");
    // The plug-in reads the block during the call only; a copy keeps the caller's bytes const.
    std::vector<std::uint8_t> copy = data;
    dispatch(vst::effSetChunk, 1, static_cast<vst::intptr>(copy.size()), copy.data());
}

void PluginInstance::requirePrecision(Precision precision) const {
    if (precision == Precision::float64 && !hasFlag(vst::effFlagsCanDoubleReplacing))
        fail(ExitCode::plugin, "plug-in " + library_.path() +
                                   " cannot process double precision; use --precision float");
    // Float needs both the flag and the entry. An effect with only the double flag fails here with
    // the hint to use double precision.
    if (precision == Precision::float32 &&
        (!hasFlag(vst::effFlagsCanReplacing) || effect_->processReplacing == nullptr))
        fail(ExitCode::plugin,
             "plug-in " + library_.path() + " offers no replacing float processing" +
                 (hasFlag(vst::effFlagsCanDoubleReplacing) ? "; use --precision double" : ""));
    if (precision == Precision::float64 && effect_->processDoubleReplacing == nullptr)
        fail(ExitCode::plugin, "plug-in " + library_.path() +
                                   " claims double precision but has no "
                                   "processDoubleReplacing entry");
}

void PluginInstance::prepare(double sampleRate, int blockSize) {
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(vst::effSetBlockSize, 0, blockSize);
}

void PluginInstance::resume() {
    dispatch(vst::effMainsChanged, 0, 1);
    running_ = true;
}

void PluginInstance::suspend() {
    dispatch(vst::effMainsChanged, 0, 0);
    running_ = false;
}

// Nothing is checked per block: requirePrecision must have accepted this precision first, or the
// call may go through a null entry.
void PluginInstance::process(float** inputs, float** outputs, int frames) {
    effect_->processReplacing(effect_, inputs, outputs, frames);
}

void PluginInstance::process(double** inputs, double** outputs, int frames) {
    effect_->processDoubleReplacing(effect_, inputs, outputs, frames);
}

}  // namespace varnix
