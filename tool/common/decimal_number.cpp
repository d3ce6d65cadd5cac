/*
 * Recognises decimal numbers by walking the text once from left to right, and names some special
 * forms that this walk refuses. Neither function converts the text to a value.
 */
#include "tool/common/decimal_number.h"

#include <cctype>

namespace varnix {

bool isDecimalNumber(const std::string& text, bool wholeOnly) {
    std::size_t i = 0;
    const auto digits = [&text, &i] {
        const std::size_t begin = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i;
        return i - begin;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t mantissa = digits();
    // The walk stops at a point or an exponent, so "1.0" and "1e3" fail here.
    if (wholeOnly) return mantissa > 0 && i == text.size();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // Digits on either side of the point count: "5." and ".5" pass, "." does not.
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == text.size();
}

std::string numberNote(const std::string& text) {
    std::string word;
    for (char c : text) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.erase(0, 1);
    if (word == "inf" || word == "infinity") return "infinity";
    // Only the start is compared, as "nan(1)" and "0x1F" carry more text.
    if (word.rfind("nan", 0) == 0) return "NaN";
    if (word.rfind("0x", 0) == 0) return "hexadecimal";
    return {};
}

}  // namespace varnix
