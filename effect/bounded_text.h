// Every text the effect writes into a host buffer goes through these: at most n characters of the
// source, the rest of the first n bytes filled with NULs, and a NUL at position n, so that exactly
// n + 1 bytes are written whatever the source's length.
#pragma once

#include <cstddef>

namespace varnix::effect {

inline void copyBoundedText(char* destination, const char* source, std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i < n && source[i] != '\0'; ++i) destination[i] = source[i];
    for (; i < n; ++i) destination[i] = '\0';
    destination[n] = '\0';
}

// Appends at most n characters of source after the text already in destination, terminated.
inline void appendBoundedText(char* destination, const char* source, std::size_t n) noexcept {
    std::size_t end = 0;
    while (destination[end] != '\0') ++end;
    std::size_t i = 0;
    for (; i < n && source[i] != '\0'; ++i) destination[end + i] = source[i];
    destination[end + i] = '\0';
}

}  // namespace varnix::effect
