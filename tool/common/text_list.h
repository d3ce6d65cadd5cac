// Building separated lists of words for messages and reports.
#pragma once

#include <string>
#include <string_view>

namespace varnix {

inline void appendItem(std::string& list, std::string_view item, std::string_view separator) {
    if (!list.empty()) list += separator;
    list += item;
}

}  // namespace varnix
