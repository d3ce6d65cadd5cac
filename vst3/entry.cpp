// The module's exports and its factory. A host calls the entry function (ModuleEntry on Linux,
// InitDll on Windows), then GetPluginFactory, and the exit function before it unloads the module;
// entry and exit may come more than once and are counted. The factory offers one class: the
// effect, processor and controller in one object (vst3/vst3_effect.h).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string_view>

#include "abi/vst3.h"
#include "effect/identity.h"
#include "vst3/vst3_effect.h"

#if defined(_WIN32)
#define VARNIX_EXPORT
#else
#define VARNIX_EXPORT __attribute__((visibility("default")))
#endif

namespace varnix {
namespace {

using namespace vst3;

// The class as every class-info call describes it. The interface version named is 3.7, the first
// whose hosts ask for IProcessContextRequirements, which the effect has.
constexpr std::string_view kSubCategories = "Fx|EQ";
constexpr std::string_view kSdkVersion = "VST 3.7";

template <std::size_t N>
void copyText(char8 (&destination)[N], std::string_view text) noexcept {
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

template <std::size_t N>
void copyText(char16 (&destination)[N], std::string_view text) noexcept {
    const std::size_t n = std::min(text.size(), N - 1);
    for (std::size_t i = 0; i < n; ++i) destination[i] = static_cast<char16>(text[i]);
    destination[n] = 0;
}

template <typename Info>
void describeClass(Info& info) noexcept {
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.cid, kVst3ClassId.data(), sizeof info.cid);
    info.cardinality = kManyInstances;
    copyText(info.category, kVstAudioEffectClass);
    copyText(info.name, effect::kEffectName);
}

template <typename Info>
void describeClassFully(Info& info) noexcept {
    describeClass(info);
    info.classFlags = 0;
    copyText(info.subCategories, kSubCategories);
    copyText(info.vendor, effect::kVendorName);
    copyText(info.version, effect::kVersionText);
    copyText(info.sdkVersion, kSdkVersion);
}

// One factory for the module's lifetime, handed out with a reference each time; its count is kept
// for the host's sake, and it is never deleted.
class Factory final : public IPluginFactory3 {
public:
    tresult PLUGIN_API queryInterface(const TUID interfaceId, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!interfaceId) return kInvalidArgument;
        if (!sameUid(interfaceId, FUnknown::iid) && !sameUid(interfaceId, IPluginFactory::iid) &&
            !sameUid(interfaceId, IPluginFactory2::iid) &&
            !sameUid(interfaceId, IPluginFactory3::iid))
            return kNoInterface;
        *obj = static_cast<IPluginFactory3*>(this);
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return references_.fetch_add(1) + 1; }
    uint32 PLUGIN_API release() override {
        uint32 count = references_.load();
        while (count > 0 && !references_.compare_exchange_weak(count, count - 1)) {
        }
        return count > 0 ? count - 1 : 0;
    }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override {
        if (!info) return kInvalidArgument;
        std::memset(info, 0, sizeof *info);
        copyText(info->vendor, effect::kVendorName);
        info->flags = kUnicode;
        return kResultOk;
    }
    int32 PLUGIN_API countClasses() override { return 1; }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override {
        if (index != 0 || !info) return kInvalidArgument;
        describeClass(*info);
        return kResultOk;
    }
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override {
        if (index != 0 || !info) return kInvalidArgument;
        describeClassFully(*info);
        return kResultOk;
    }
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        if (index != 0 || !info) return kInvalidArgument;
        describeClassFully(*info);
        return kResultOk;
    }

    // A new instance draws its generator seeds as it is made (vst3/vst3_effect.h), and comes with
    // the one reference of the interface asked for.
    tresult PLUGIN_API createInstance(FIDString classId, FIDString interfaceId,
                                      void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (!classId || !interfaceId) return kInvalidArgument;
        if (!sameUid(classId, kVst3ClassId)) return kNoInterface;
        auto* instance = new (std::nothrow) Vst3Effect;
        if (!instance) return kOutOfMemory;
        const tresult result = instance->queryInterface(interfaceId, obj);
        instance->release();
        return result;
    }

    // Nothing of the host's context is needed.
    tresult PLUGIN_API setHostContext(FUnknown* /*context*/) override { return kResultOk; }

private:
    std::atomic<uint32> references_{0};
};

Factory factory;
std::atomic<int> entries{0};

bool enter() noexcept {
    entries.fetch_add(1);
    return true;
}

// An exit without an entry before it is refused.
bool leave() noexcept {
    int count = entries.load();
    while (count > 0 && !entries.compare_exchange_weak(count, count - 1)) {
    }
    return count > 0;
}

}  // namespace
}  // namespace varnix

extern "C" {

VARNIX_EXPORT vst3::IPluginFactory* PLUGIN_API GetPluginFactory() {
    varnix::factory.addRef();
    return &varnix::factory;
}

#if defined(_WIN32)
VARNIX_EXPORT bool InitDll() { return varnix::enter(); }
VARNIX_EXPORT bool ExitDll() { return varnix::leave(); }
#else
VARNIX_EXPORT bool ModuleEntry(void* /*sharedLibraryHandle*/) { return varnix::enter(); }
VARNIX_EXPORT bool ModuleExit() { return varnix::leave(); }
#endif

}  // extern "C"
