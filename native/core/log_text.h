#pragma once
// Text from outside the process shown in a log line: printable ASCII stays, anything else
// (line breaks above all, which would let the sender write lines of its own) shows as "?".

#include <string>
#include <string_view>

namespace kelvaro {

std::string PrintableForLog(std::string_view text);
std::string PrintableForLog(std::wstring_view text);

}  // namespace kelvaro
