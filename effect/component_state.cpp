#include "effect/component_state.h"

#include <cmath>
#include <cstring>

#include "effect/host_values.h"
#include "effect/identity.h"

namespace varnix::effect {
namespace {

std::uint32_t bigEndian(const unsigned char* bytes) noexcept {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

std::uint32_t littleEndian(const unsigned char* bytes) noexcept {
    return (std::uint32_t{bytes[3]} << 24) | (std::uint32_t{bytes[2]} << 16) |
           (std::uint32_t{bytes[1]} << 8) | std::uint32_t{bytes[0]};
}

bool isTag(const unsigned char* bytes, const char (&tag)[5]) noexcept {
    return std::memcmp(bytes, tag, 4) == 0;
}

// The chunk's six values, refused when one is not finite, else brought into range.
std::optional<ComponentState> fromChunk(const unsigned char* chunk, bool bypass) noexcept {
    ComponentState state;
    state.bypass = bypass;
    for (std::size_t i = 0; i < state.bands.size(); ++i) {
        float value = 0.0f;
        const std::uint32_t bits = littleEndian(chunk + 4 * i);
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) return std::nullopt;
        state.bands[i] = valueInRange(value, NotANumber::kept);
    }
    return state;
}

// A VST 2.4 program ("FPCh") or bank ("FBCh") file of this effect in the chunk form, filling the
// data exactly. Its chunk is the 24-byte state; a longer one is read by the chunk's rule (the
// first 24 bytes).
constexpr std::size_t kProgramChunkOffset = 60;  // after the header and the 28-byte name
constexpr std::size_t kBankChunkOffset = 160;    // after the header and 128 reserved bytes

std::optional<ComponentState> fromVst2File(const unsigned char* data, std::size_t size,
                                           bool bypass) noexcept {
    if (size < kProgramChunkOffset || !isTag(data, "CcnK")) return std::nullopt;
    if (bigEndian(data + 4) != size - 8) return std::nullopt;
    std::size_t offset = 0;
    if (isTag(data + 8, "FPCh"))
        offset = kProgramChunkOffset;
    else if (isTag(data + 8, "FBCh"))
        offset = kBankChunkOffset;
    else
        return std::nullopt;  // the parameter-list forms, or no file of this kind
    if (size < offset) return std::nullopt;
    if (bigEndian(data + 16) != static_cast<std::uint32_t>(kVst2UniqueId)) return std::nullopt;
    const std::uint32_t chunkSize = bigEndian(data + offset - 4);
    if (chunkSize != size - offset || chunkSize < kStateChunkSize) return std::nullopt;
    return fromChunk(data + offset, bypass);
}

// The block a host puts in front of the VST 2.4 file: 'VstW', its size (8: the two fields that
// follow), version 1, bypass (non-zero: on). Written big-endian; read in either order.
constexpr std::size_t kWrapperSize = 16;

std::optional<ComponentState> fromWrappedVst2File(const unsigned char* data,
                                                  std::size_t size) noexcept {
    if (size < kWrapperSize || !isTag(data, "VstW")) return std::nullopt;
    auto field = bigEndian(data + 4) == 8 ? bigEndian : littleEndian;
    if (field(data + 4) != 8 || field(data + 8) != 1) return std::nullopt;
    return fromVst2File(data + kWrapperSize, size - kWrapperSize, field(data + 12) != 0);
}

}  // namespace

ComponentStateBytes encodeComponentState(const ParameterBlock& bands, bool bypass) noexcept {
    ComponentStateBytes bytes{};
    const StateChunk chunk = encodeStateChunk(bands);
    std::memcpy(bytes.data(), chunk.data(), chunk.size());
    bytes[kStateChunkSize] = bypass ? 1 : 0;
    return bytes;
}

std::optional<ComponentState> decodeComponentState(const unsigned char* data,
                                                   std::size_t size) noexcept {
    if (!data) return std::nullopt;
    if (size == kStateChunkSize) return fromChunk(data, false);
    if (size == kComponentStateSize) {
        const std::uint32_t bypass = littleEndian(data + kStateChunkSize);
        if (bypass > 1) return std::nullopt;
        return fromChunk(data, bypass == 1);
    }
    if (size >= 4 && isTag(data, "VstW")) return fromWrappedVst2File(data, size);
    return fromVst2File(data, size, false);
}

void applyComponentState(const ComponentState& state, ParameterBlock& bands) noexcept {
    for (int i = 0; i < kNumParameters; ++i) bands.set(i, state.bands[static_cast<std::size_t>(i)]);
}

}  // namespace varnix::effect
