// The way back from a parameter's display text (float_to_string.h) to its value, for hosts that
// let a user type one. The display truncates, so the float nearest to the decimal a text spells
// may show as a different text ("0.699999" is nearest to a float that shows "0.699998"); the value
// returned for a display text is a float that shows that same text.
#pragma once

#include <optional>
#include <string_view>

namespace varnix::effect {

// A decimal number, with optional sign, leading and trailing blanks and the C locale's point, is
// brought into the parameters' range; the value for the text of a value shows that text again.
// Anything else (empty, other characters, NaN, infinity, "Huge!") is refused.
std::optional<float> valueFromText(std::string_view text) noexcept;

}  // namespace varnix::effect
