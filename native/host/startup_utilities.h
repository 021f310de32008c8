#pragma once
// Small start-up helpers of the program's entry point.

#include <string>
#include <vector>

namespace kelvaro {

// A console of its own for a program started under a debugger without one: standard output
// and error are pointed at it.
void AttachDebugConsole();

// The process's command-line arguments without the program's name, as UTF-8. An argument that
// is not valid UTF-16 becomes an empty text; an empty list when the command line cannot be split.
std::vector<std::string> CommandLineArgumentsUtf8();

}  // namespace kelvaro
