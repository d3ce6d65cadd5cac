// The library's only export: the entry point a host calls once per effect instance. The module
// also exports it under the older name "main", an alias its link adds (vst2/CMakeLists.txt).
#include <new>
#include <type_traits>

#include "vst2/varnix.h"

#define VARNIX_EXPORT __attribute__((visibility("default")))

// Building the effect cannot throw, so a failed allocation is the only way creation fails, and
// nothing may leave the entry point as an exception into the host.
static_assert(std::is_nothrow_default_constructible_v<varnix::Varnix>);

extern "C" VARNIX_EXPORT vst::AEffect* VSTPluginMain(vst::audioMasterCallback audioMaster) {
    // A host that does not answer the version query cannot drive the effect.
    if (!audioMaster || audioMaster(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
        return nullptr;
    }
    auto* effect = new (std::nothrow) varnix::Varnix;
    return effect ? effect->getAeffect() : nullptr;
}
