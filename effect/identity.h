// Who the effect is, in every format: its name, vendor and product texts, its version and the
// identifiers hosts store in their sessions. The version's numbers come from the build (the
// project's one version, given to every target that links the effect layer); a boundary reads these
// facts from here and only says them in its format's words.
#pragma once

#include <cstdint>

#if !defined(VARNIX_VERSION_MAJOR) || !defined(VARNIX_VERSION_MINOR) || \
    !defined(VARNIX_VERSION_PATCH) || !defined(VARNIX_VERSION_TEXT)
#error "the effect's version comes from the build: link the varnix_effect target"
#endif

namespace varnix::effect {

inline constexpr const char* kEffectName = "Varnix";
inline constexpr const char* kVendorName = "tolvenmark";
inline constexpr const char* kProductName = "tolvenmark Varnix";

inline constexpr int kVersionMajor = VARNIX_VERSION_MAJOR;
inline constexpr int kVersionMinor = VARNIX_VERSION_MINOR;
inline constexpr int kVersionPatch = VARNIX_VERSION_PATCH;
inline constexpr const char* kVersionText = VARNIX_VERSION_TEXT;  // "1.0.0"
// The version as a single number, major * 1000 + minor * 100 + patch: 1000 is 1.0.0.
inline constexpr int kVendorVersion = kVersionMajor * 1000 + kVersionMinor * 100 + kVersionPatch;
static_assert(kVersionMinor < 10 && kVersionPatch < 100,
              "the single version number holds a minor version below 10 and a patch below 100");

// The VST 2.4 unique identifier, the four characters "vrnx" read as a big-endian number. Hosts
// store it in sessions and presets, so it never changes; a later format's identifier that must let
// a host replace the VST 2.4 instance is derived from it.
inline constexpr std::int32_t kVst2UniqueId =
    static_cast<std::int32_t>((std::uint32_t{'v'} << 24) | (std::uint32_t{'r'} << 16) |
                              (std::uint32_t{'n'} << 8) | std::uint32_t{'x'});

}  // namespace varnix::effect
