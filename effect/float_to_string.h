// The value text a host shows for a parameter: the stored value as a fixed eight-character decimal,
// digits built by truncation rather than by the C library's formatted output, so 0.7 (stored as the
// float just below it) reads "0.699999".
#pragma once

namespace varnix::effect {

// Writes at most maxLen characters and a NUL at position maxLen. "Huge!" where the integer part has
// more digits than the eight places hold (seven, or six after a minus), "NaN" for a NaN.
void float2string(float value, char* text, int maxLen) noexcept;

}  // namespace varnix::effect
