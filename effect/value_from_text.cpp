#include "effect/value_from_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "effect/float_to_string.h"
#include "effect/parameters.h"

namespace varnix::effect {
namespace {

// Display texts are at most eight characters; a float within this many steps of the decimal's
// nearest covers a truncated last place of any value in the range.
constexpr int kSearchSteps = 64;
constexpr int kTextLength = 8;

std::string_view trimmed(std::string_view text) noexcept {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool shows(float value, std::string_view text) noexcept {
    char shown[kTextLength + 1];
    float2string(value, shown, kTextLength);
    return text == shown;
}

}  // namespace

std::optional<float> valueFromText(std::string_view text) noexcept {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double parsed = 0.0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::fixed);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(parsed))
        return std::nullopt;
    if (parsed < kParameterMinimum) parsed = kParameterMinimum;
    if (parsed > kParameterMaximum) parsed = kParameterMaximum;
    const float nearest = static_cast<float>(parsed);
    // The text a value shows is its decimal truncated: the float that shows it lies at or above
    // the decimal, a few steps from the nearest one.
    float up = nearest;
    float down = nearest;
    for (int step = 0; step <= kSearchSteps; ++step) {
        if (shows(up, text)) return up;
        if (shows(down, text)) return down;
        up = std::nextafter(up, kParameterMaximum);
        down = std::nextafter(down, kParameterMinimum);
    }
    return nearest;
}

}  // namespace varnix::effect
