// The saved state of the formats that have a bypass switch (VST 3, CLAP): the 24-byte state chunk
// of every format (state_chunk.h), then the switch as a little-endian 32-bit integer, 0 (off) or
// 1 (on); 28 bytes. The chunk comes first so that the same bytes move between formats: a state of
// the chunk alone reads as bypass off.
//
// A VST 3 host that replaces a VST 2.4 instance by this one hands over what the VST 2.4 build
// saved: its program or bank file in the chunk form ("CcnK" header, "FPCh" or "FBCh", big-endian
// fields, the uniqueID "vrnx"), possibly behind a block of four fields ('VstW', size 8, version 1,
// bypass). decodeComponentState reads those too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "effect/parameter_block.h"
#include "effect/state_chunk.h"

namespace varnix::effect {

inline constexpr std::size_t kComponentStateSize = kStateChunkSize + 4;
using ComponentStateBytes = std::array<unsigned char, kComponentStateSize>;

// The most a stored state of any accepted form can hold; a reader takes in at most one byte more
// to tell a longer one, which is refused.
inline constexpr std::size_t kLargestComponentState = 512;

struct ComponentState {
    std::array<float, kNumParameters> bands{};  // in range: the chunk's restore rule applied
    bool bypass = false;
};

ComponentStateBytes encodeComponentState(const ParameterBlock& bands, bool bypass) noexcept;

// The whole stored state, as read from the host. Refused (nullopt): an empty, short, long or
// unreadable one, a bypass field other than 0 or 1, a file of another plug-in or of the parameter
// list form, and any band value that is not finite. Accepted values are brought into range.
std::optional<ComponentState> decodeComponentState(const unsigned char* data,
                                                   std::size_t size) noexcept;

// Sets the block's values to the state's.
void applyComponentState(const ComponentState& state, ParameterBlock& bands) noexcept;

// Reads a host's stream to its end into `buffer` (capacity kLargestComponentState + 1) through
// `readSome(destination, count)`, which returns the bytes it read, 0 at the end, or a negative
// number for a failure. Streams may hand over a few bytes per call. Returns the bytes read, or
// nullopt for a failure or a stream longer than any accepted state.
template <typename ReadSome>
std::optional<std::size_t> readWholeState(
    ReadSome&& readSome, std::array<unsigned char, kLargestComponentState + 1>& buffer) {
    std::size_t size = 0;
    while (size < buffer.size()) {
        const auto got =
            static_cast<std::int64_t>(readSome(buffer.data() + size, buffer.size() - size));
        if (got < 0 || static_cast<std::size_t>(got) > buffer.size() - size) return std::nullopt;
        if (got == 0) return size;
        size += static_cast<std::size_t>(got);
    }
    return std::nullopt;
}

}  // namespace varnix::effect
