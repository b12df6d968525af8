// Reading the host layer's small text files (a game's settings, its cheat
// list) a line at a time: LF or CRLF line ends, blanks around a field.
#pragma once

#include <string_view>

namespace volarion::host {

// s without the spaces, tabs and carriage returns at either end.
inline std::string_view trim(std::string_view s) {
    constexpr std::string_view kBlank = " \t\r";
    const size_t first = s.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

// Takes the first line off text into line (trimmed); false once text is
// empty. A last line without its line end is a line too.
inline bool next_line(std::string_view& text, std::string_view& line) {
    if (text.empty()) return false;
    const size_t nl = text.find('\n');
    line = trim(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    return true;
}

}  // namespace volarion::host
