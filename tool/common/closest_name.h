// Telling a typing slip from a name: how many edits lie between two names, and the one known name
// a mistyped one most likely meant, for the "did you mean" of a message.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace varnix {

// Edits (insertions, deletions, substitutions) between two names, ignoring case.
inline std::size_t editDistance(const std::string& a, const std::string& b) {
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) != lower(b[j - 1]))});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known name fewest edits away from `typed`, if it is at most two edits (one for a name of up
// to three letters) and no other is as close; else empty.
inline std::string closestName(const std::string& typed, const std::vector<std::string>& names) {
    const std::size_t allowed = typed.size() <= 3 ? 1 : 2;
    std::string best;
    std::size_t bestDistance = allowed + 1;
    bool tie = false;
    for (const auto& name : names) {
        const std::size_t distance = editDistance(typed, name);
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
            tie = false;
        } else if (distance == bestDistance && name != best) {
            tie = true;
        }
    }
    return tie ? std::string() : best;
}

}  // namespace varnix
