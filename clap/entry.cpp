// The library's only export, clap_entry: a constant record through which a host initialises the
// library and finds its plug-in factory, which describes the one plug-in and creates instances of
// it (clap/plugin.h).
#include <atomic>
#include <cstring>
#include <new>

#include "abi/clap.h"
#include "clap/plugin.h"
#include "effect/identity.h"

namespace varnix::clap {
namespace {

// How projects find the plug-in again: fixed forever.
constexpr const char* kPluginId = "com.tolvenmark.varnix";

constexpr const char* kFeatures[] = {"audio-effect", "equalizer", "stereo", nullptr};

constexpr clap_plugin_descriptor kDescriptor = {
    CLAP_VERSION,
    kPluginId,
    effect::kEffectName,
    effect::kVendorName,
    "",  // url
    "",  // manual_url
    "",  // support_url
    effect::kVersionText,
    "",  // description
    kFeatures,
};

// Initialisations not yet undone: a host and a wrapper in one process may each init and deinit, in
// pairs or nested. Nothing else is set up, so the count is all there is to it; while it is 0 the
// library hands out no factory and creates no instance.
std::atomic<int> initCount{0};

bool initialised() noexcept { return initCount.load(std::memory_order_acquire) > 0; }

// Every factory function may come from any thread at once.
std::uint32_t pluginCount(const clap_plugin_factory* /*factory*/) noexcept { return 1; }

const clap_plugin_descriptor* pluginDescriptor(const clap_plugin_factory* /*factory*/,
                                               std::uint32_t index) noexcept {
    return index == 0 ? &kDescriptor : nullptr;
}

// Creating the instance cannot throw, so a failed allocation is the only way it fails besides an
// unknown id; the host is not called here.
const clap_plugin* createPlugin(const clap_plugin_factory* /*factory*/, const clap_host* host,
                                const char* pluginId) noexcept {
    if (!initialised() || !host || !pluginId || std::strcmp(pluginId, kPluginId) != 0)
        return nullptr;
    auto* plugin = new (std::nothrow) Plugin(host, &kDescriptor);
    return plugin ? plugin->record() : nullptr;
}

constexpr clap_plugin_factory kFactory = {pluginCount, pluginDescriptor, createPlugin};

bool entryInit(const char* /*pluginPath: nothing is read from beside the library*/) noexcept {
    initCount.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

// A deinit without a matching init changes nothing.
void entryDeinit() noexcept {
    int count = initCount.load(std::memory_order_acquire);
    while (count > 0 &&
           !initCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
}

const void* entryGetFactory(const char* factoryId) noexcept {
    if (!initialised() || !factoryId || std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) != 0)
        return nullptr;
    return &kFactory;
}

}  // namespace
}  // namespace varnix::clap

#if defined(_WIN32)
#define VARNIX_EXPORT __declspec(dllexport)
#else
#define VARNIX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VARNIX_EXPORT const clap_plugin_entry clap_entry = {
    CLAP_VERSION,
    varnix::clap::entryInit,
    varnix::clap::entryDeinit,
    varnix::clap::entryGetFactory,
};
