// The sources keep the rule of task.h that GCC 12 needs: in a statement that awaits, no lambda
// and no braced temporary (their members are destroyed twice there, a double free that shows
// up much later as a crash somewhere else). Build them in a statement of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "support/test_env.h"

namespace kelvaro::ui {
namespace {

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Comments, string and character literals blanked out (newlines kept, so lines still count).
std::string CodeOnly(const std::string& text) {
  std::string out = text;
  std::size_t i = 0;
  auto blank = [&out](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < out.size(); ++k) {
      if (out[k] != '\n') out[k] = ' ';
    }
  };
  while (i < text.size()) {
    if (text.compare(i, 2, "//") == 0) {
      const std::size_t end = std::min(text.find('\n', i), text.size());
      blank(i, end);
      i = end;
    } else if (text.compare(i, 2, "/*") == 0) {
      const std::size_t end = std::min(text.find("*/", i + 2), text.size() - 2) + 2;
      blank(i, end);
      i = end;
    } else if (text.compare(i, 2, "R\"") == 0 && (i == 0 || !IsWordChar(text[i - 1]))) {
      const std::size_t open = text.find('(', i);
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = std::min(text.find(close, open), text.size()) + close.size();
      blank(i + 1, end);
      i = end;
    } else if (text[i] == '"' || (text[i] == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
      const char quote = text[i];
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != quote && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
      blank(i + 1, end);
      i = end + 1;
    } else {
      ++i;
    }
  }
  return out;
}

char PreviousCodeChar(const std::string& code, std::size_t at) {
  while (at > 0) {
    const char c = code[--at];
    if (!std::isspace(static_cast<unsigned char>(c))) return c;
  }
  return '\0';
}

// Statements (split at ';' and at block braces) that await and also build a lambda or a braced
// temporary inside their parentheses, as "file:line".
std::vector<std::string> AwaitsWithTemporaries(const std::filesystem::path& root) {
  static const std::regex kAwait(R"(\bco_await\b)");
  static const std::regex kOperatorAwait(R"(\boperator\s+co_await\b)");
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto extension = entry.path().extension();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string code = CodeOnly(std::string(std::istreambuf_iterator<char>(file), {}));
    std::size_t start = 0;
    int depth = 0;
    bool temporary = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
      const char c = code[i];
      if (depth > 0 && (c == '[' || c == '{')) {
        const char before = PreviousCodeChar(code, i);
        // A lambda's introducer follows an operator or an opening; a subscript follows a name.
        if (c == '[' && !IsWordChar(before) && before != ')' && before != ']') temporary = true;
        // A braced temporary follows its type or opens an argument; a lambda's body is no temporary.
        if (c == '{' && (IsWordChar(before) || before == '>' || before == '(' || before == ',' || before == '{')) {
          temporary = true;
        }
      }
      if (c == '(') ++depth;
      if (c == ')') depth = std::max(0, depth - 1);
      if (depth == 0 && (c == ';' || c == '{' || c == '}')) {
        const std::string statement = code.substr(start, i - start);
        if (temporary && std::regex_search(statement, kAwait) && !std::regex_search(statement, kOperatorAwait)) {
          const auto at = static_cast<std::ptrdiff_t>(start + statement.find("co_await"));
          const auto line = 1 + std::count(code.begin(), code.begin() + at, '\n');
          found.push_back(WideToUtf8(std::filesystem::relative(entry.path(), root).wstring()) + ":" +
                          std::to_string(line));
        }
        start = i + 1;
        temporary = false;
      }
    }
  }
  return found;
}

TEST(CoroutineRules, NoLambdaOrBracedTemporaryInAStatementThatAwaits) {
  const std::filesystem::path source(test::WindowsPathOfUnix(test::EnvVar("KELVARO_SOURCE_DIR")));
  for (const char* folder : {"ui", "platform", "tests"}) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(std::filesystem::is_directory(source / folder)) << (source / folder).string();
    for (const auto& where : AwaitsWithTemporaries(source / folder)) {
      ADD_FAILURE() << where << ": build the lambda or braced value in a statement of its own, then await";
    }
  }
}

}  // namespace
}  // namespace kelvaro::ui
