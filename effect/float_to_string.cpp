#include "effect/float_to_string.h"

#include <cmath>
#include <cstddef>

#include "effect/bounded_text.h"

namespace varnix::effect {
namespace {

constexpr int kPlaces = 8;  // characters of the text: sign, integer digits, point, fraction

char digitOf(double x) noexcept {
    return static_cast<char>('0' + static_cast<int>(std::fmod(x, 10.0)));
}

}  // namespace

void float2string(float value, char* text, int maxLen) noexcept {
    const auto limit = static_cast<std::size_t>(maxLen);
    double d = static_cast<double>(value);
    if (std::isnan(d)) {
        copyBoundedText(text, "NaN", limit);
        return;
    }
    const bool negative = d < 0.0;
    int count = negative ? 1 : 0;
    if (negative) d = -d;
    // Integer parts are built only while they fit; one that does not would lose its leading
    // digits, so it is refused like a value beyond the range.
    const double fittingIntegerBound = negative ? 1e6 : 1e7;
    if (std::floor(d) >= fittingIntegerBound) {
        copyBoundedText(text, "Huge!", limit);
        return;
    }

    // Integer part, right to left, in front of the point.
    char scratch[kPlaces + 4];
    char* start = scratch + sizeof(scratch) - 1;
    *start = '\0';
    *--start = '.';
    double integer = std::floor(d);
    *--start = digitOf(integer);
    integer /= 10.0;
    count += 2;
    while (integer >= 1.0 && count < kPlaces) {
        *--start = digitOf(integer);
        integer /= 10.0;
        ++count;
    }
    if (negative) *--start = '-';
    copyBoundedText(text, start, limit);
    if (count >= kPlaces) return;

    // Fraction digits, truncated, from the last place to the first.
    const int places = kPlaces - count;
    double m = std::pow(10.0, places) * std::fmod(d, 1.0);
    char fraction[kPlaces + 1];
    fraction[places] = '\0';
    for (int i = places - 1; i >= 0; --i) {
        if (m <= 0.0) {
            fraction[i] = '0';
        } else {
            fraction[i] = digitOf(m);
            m /= 10.0;
        }
    }
    appendBoundedText(text, fraction, limit);
    text[limit] = '\0';
}

}  // namespace varnix::effect
