/*
 * Small scanners over raw HTML that the page reader builds on. ReadTag parses one tag's name and
 * attributes from just after "<". SkipElement returns an element's raw content and TextOf strips
 * the tags from it. CollapseSpace, DecodeEntities and ParseHtmlInteger normalise text and
 * attribute values. Where a delimiter is missing, each stops at the end of the input rather than
 * reading past it.
 */
#include "browser/html_markup.h"

#include "browser/ascii.h"
#include "browser/html_page.h"
#include "core/encoding.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace kelvaro::browser {

std::string CollapseSpace(std::string_view text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // Set only once output exists, so leading blanks vanish. Trailing blanks are never followed
      // by a character, so they vanish too: "  a \n b  " gives "a b".
      space = !out.empty();
    } else {
      if (space) out += ' ';
      space = false;
      out += c;
    }
  }
  return out;
}

size_t ReadTag(std::string_view html, size_t pos, Tag& tag) {
  size_t i = pos;
  if (i < html.size() && html[i] == '/') {
    tag.closing = true;
    ++i;
  }
  const size_t name_start = i;
  while (i < html.size() && (std::isalnum(static_cast<unsigned char>(html[i])) || html[i] == '-')) ++i;
  tag.name = AsciiLower(html.substr(name_start, i - name_start));
  while (i < html.size() && html[i] != '>') {
    while (i < html.size() && (std::isspace(static_cast<unsigned char>(html[i])) || html[i] == '/')) ++i;
    if (i >= html.size() || html[i] == '>') break;
    const size_t attr_start = i;
    while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '=' &&
           html[i] != '>' && html[i] != '/') {
      ++i;
    }
    std::string name = AsciiLower(html.substr(attr_start, i - attr_start));
    while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
    std::string value;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && std::isspace(static_cast<unsigned char>(html[i]))) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char quote = html[i++];
        // An unclosed quote takes the rest of the input as the value and ends the tag there.
        const size_t end = html.find(quote, i);
        const size_t stop = end == std::string_view::npos ? html.size() : end;
        value = DecodeEntities(html.substr(i, stop - i));
        i = end == std::string_view::npos ? html.size() : end + 1;
      } else {
        const size_t value_start = i;
        while (i < html.size() && !std::isspace(static_cast<unsigned char>(html[i])) && html[i] != '>') ++i;
        value = DecodeEntities(html.substr(value_start, i - value_start));
      }
    }
    // The first of a repeated attribute wins; one without "=" gets "".
    if (!name.empty() && !tag.attributes.count(name)) tag.attributes[name] = value;
    // An empty name means the scan stopped on a character that cannot start one, such as a lone
    // "="; stepping over it keeps the loop moving.
    if (name.empty() && i < html.size() && html[i] != '>') ++i;  // stray character
  }
  return i < html.size() ? i + 1 : html.size();
}

bool IsBlockTag(const std::string& name) {
  static const char* const kBlocks[] = {"p", "div", "br", "li", "ul", "ol", "tr", "table", "section",
                                        "article", "header", "footer", "main", "form", "hr", "fieldset",
                                        "label", "legend", "h1", "h2", "h3", "h4", "h5", "h6", "body", "center"};
  for (const char* b : kBlocks) {
    if (name == b) return true;
  }
  return false;
}

bool IsHeading(const std::string& name) {
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

bool IsOpaque(const std::string& name) {
  return name == "script" || name == "style" || name == "select" || name == "textarea" || name == "button" ||
         name == "datalist";
}

std::string_view SkipElement(std::string_view html, const std::string& name, size_t& pos) {
  const std::string close = "</" + name;
  size_t end = pos;
  while (true) {
    end = html.find('<', end);
    // Compares "</" plus the name case-insensitively, so "</SCRIPT" ends a script.
    if (end == std::string_view::npos || AsciiLower(html.substr(end, close.size())) == close) break;
    ++end;
  }
  const size_t start = pos;
  // Without an end tag, the rest of the page is the content and pos moves to the end.
  if (end == std::string_view::npos) {
    pos = html.size();
    return html.substr(start);
  }
  const size_t gt = html.find('>', end);
  pos = gt == std::string_view::npos ? html.size() : gt + 1;
  return html.substr(start, end - start);
}

std::string TextOf(std::string_view fragment) {
  std::string out;
  bool in_tag = false;
  for (const char c : fragment) {
    if (c == '<') {
      in_tag = true;
      // Each tag becomes a blank so words on either side stay apart: "a<br>b" gives "a b".
      out += ' ';
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      out += c;
    }
  }
  return out;
}

std::optional<int> ParseHtmlInteger(std::string_view text) {
  size_t i = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (i < text.size() && blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Capping at 2^31 keeps long digit runs from overflowing; the clamp below maps "-99999999999"
    // to INT32_MIN and "99999999999" to INT32_MAX.
    value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 31);
  }
  value = negative ? -value : value;
  return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

std::string DecodeEntities(std::string_view text) {
  static const std::pair<const char*, unsigned long> kNamed[] = {
      {"amp", '&'},     {"lt", '<'},      {"gt", '>'},      {"quot", '"'},    {"apos", '\''},
      {"nbsp", 0xA0},   {"copy", 0xA9},   {"reg", 0xAE},    {"euro", 0x20AC}, {"aacute", 0xE1},
      {"eacute", 0xE9}, {"iacute", 0xED}, {"oacute", 0xF3}, {"uacute", 0xFA}, {"ntilde", 0xF1},
      {"Aacute", 0xC1}, {"Eacute", 0xC9}, {"Iacute", 0xCD}, {"Oacute", 0xD3}, {"Uacute", 0xDA},
      {"Ntilde", 0xD1}, {"uuml", 0xFC},   {"iexcl", 0xA1},  {"iquest", 0xBF}, {"middot", 0xB7},
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const size_t semi = text.find(';', i + 1);
    // An "&" with no ";" within 12 characters is kept as written, as in "AT&T".
    if (semi == std::string_view::npos || semi - i > 12) {
      out += '&';
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    bool done = false;
    if (name.size() >= 2 && name[0] == '#') {
      unsigned long cp = 0;
      // "&#x" starts a hexadecimal reference; "&#" alone starts a decimal one.
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      bool valid = !digits.empty();
      for (const char c : digits) {
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : hex && std::isxdigit(static_cast<unsigned char>(c))
                          ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                          : -1;
        // A non-digit or a value already past the Unicode range leaves the whole reference as
        // text.
        if (v < 0 || cp > 0x10FFFF) {
          valid = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(v);
      }
      if (valid) {
        AppendUtf8(out, cp);
        done = true;
      }
    } else {
      for (const auto& [entity, cp] : kNamed) {
        if (name == entity) {
          AppendUtf8(out, cp);
          done = true;
          break;
        }
      }
    }
    if (done) {
      // Resumes after the ";", since the loop's increment follows.
      i = semi;
    } else {
      // An unknown name emits only the "&"; the name and ";" are copied by the following
      // iterations.
      out += '&';
    }
  }
  return out;
}

}  // namespace kelvaro::browser
