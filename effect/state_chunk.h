// The effect's saved state, the same bytes in every format: the six parameters as little-endian
// 32-bit floats in parameter order, 24 bytes. Hosts store it in projects and presets, so the layout
// never changes.
#pragma once

#include <array>
#include <cstddef>

#include "effect/parameter_block.h"

namespace varnix::effect {

inline constexpr std::size_t kStateChunkSize = 4 * kNumParameters;
using StateChunk = std::array<unsigned char, kStateChunkSize>;

// The block's current values, in the stored layout.
StateChunk encodeStateChunk(const ParameterBlock& parameters) noexcept;

// The restore rule: a missing block, or one shorter than kStateChunkSize, is refused without being
// read and changes nothing; otherwise the first kStateChunkSize bytes give the six values, brought
// into range with NaN kept as read (host_values.h), and any bytes after them are not looked at.
// Returns whether the values were restored. Filter memory and generators are not part of the
// state: they carry on.
bool restoreStateChunk(const void* data, std::size_t size, ParameterBlock& parameters) noexcept;

}  // namespace varnix::effect
