// Comparing samples and values bit for bit, and reading the little-endian floats of a state block.
// Shared by every suite and the fuzzer, so that all of them hold the plug-in to the same rule.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace varnix::test {

inline std::uint32_t bitsOf(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline std::uint64_t bitsOf(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Equal bits, except that any NaN equals any NaN. Where both operands of an addition or
// multiplication are NaN, x86 returns the first, and which operand of these commutative operations
// comes first is the compiler's choice, so a NaN's sign and payload differ even between two builds
// of the same source. Infinities and signed zeros are compared exactly.
template <typename T>
bool sameBits(T a, T b) {
    static_assert(std::is_floating_point_v<T>);
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return bitsOf(a) == bitsOf(b);
}

// The same length, and every sample the same by the rule above.
template <typename T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameBits(a[i], b[i])) return false;
    return true;
}

// The float stored at bytes[0 ... 3], least significant byte first, whatever this machine's order.
inline float loadLittleEndianFloat(const unsigned char* bytes) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace varnix::test
