#pragma once
// The user interface's diagnostic output ("[startup] AppPrefs: OK", "[prefs] ..."): one line to
// the debugger output and, when the process has a console, to the console. It is not the
// program's log file. Thread-safe.
//
// Never print a token, a cookie or another secret: print that a value was there, not the value.
// DescribeForPrint (channel_call.h) prints channel answers with such values replaced.

#include <string_view>

namespace kelvaro::ui {

void Print(std::string_view line);

}  // namespace kelvaro::ui
