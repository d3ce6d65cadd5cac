/*
 * Converts the parameter values to bytes and back through each float's bit pattern, independent of
 * the machine's byte order.
 */
#include "effect/state_chunk.h"

#include <cstdint>
#include <cstring>

#include "effect/host_values.h"

namespace varnix::effect {
namespace {

void storeLittleEndian(float value, unsigned char* bytes) noexcept {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // Lowest byte first: 0.5f has the bits 0x3F000000 and is stored as 00 00 00 3F.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

float loadLittleEndian(const unsigned char* bytes) noexcept {
    std::uint32_t bits = 0;
    // Widened before the shift: a byte of 0x80 or more, promoted to int, would reach the sign bit.
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

StateChunk encodeStateChunk(const ParameterBlock& parameters) noexcept {
    StateChunk chunk{};
    for (int i = 0; i < kNumParameters; ++i)
        storeLittleEndian(parameters.get(i), chunk.data() + 4 * i);
    return chunk;
}

bool restoreStateChunk(const void* data, std::size_t size, ParameterBlock& parameters) noexcept {
    if (!data || size < kStateChunkSize) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Each value is stored on its own, so a concurrent snapshot can mix old and new bands.
    for (int i = 0; i < kNumParameters; ++i)
        parameters.set(i, valueInRange(loadLittleEndian(bytes + 4 * i), NotANumber::kept));
    return true;
}

}  // namespace varnix::effect
