// How the tool reads numbers in option values and parameter settings: decimal only, so that a
// value means the same whatever the C library would also accept.
#pragma once

#include <string>

namespace varnix {

// A number written in decimal: an optional sign, digits with an optional fraction, an optional
// exponent (1e3). Hexadecimal, infinities, NaN, spaces and trailing text are not numbers here.
bool isDecimalNumber(const std::string& text, bool wholeOnly = false);
// What a text the C library would read as a number but the tool does not stands for, to name it
// in messages: "infinity", "NaN" or "hexadecimal"; empty for any other text.
std::string numberNote(const std::string& text);

}  // namespace varnix
