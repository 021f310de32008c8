#include "browser/html_page.h"

#include "browser/ascii.h"
#include "core/encoding.h"

#include <cctype>
#include <map>

namespace kelvaro::browser {
namespace {

// Collapses runs of white space into one blank and trims the ends.
std::string CollapseSpace(std::string_view text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = !out.empty();
    } else {
      if (space) out += ' ';
      space = false;
      out += c;
    }
  }
  return out;
}

struct Tag {
  std::string name;  // lower case, without "/"
  bool closing = false;
  std::map<std::string, std::string> attributes;  // names lower case, values decoded
};

// Reads a tag starting after "<"; returns the position after ">".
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
    if (!name.empty() && !tag.attributes.count(name)) tag.attributes[name] = value;
    if (name.empty() && i < html.size() && html[i] != '>') ++i;  // stray character
  }
  return i < html.size() ? i + 1 : html.size();
}

bool IsBlockTag(const std::string& name) {
  static const char* const kBlocks[] = {"p", "div", "br", "li", "ul", "ol", "tr", "table", "section",
                                        "article", "header", "footer", "main", "form", "hr", "fieldset",
                                        "label", "h1", "h2", "h3", "h4", "h5", "h6", "body", "center"};
  for (const char* b : kBlocks) {
    if (name == b) return true;
  }
  return false;
}

bool IsHeading(const std::string& name) {
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

}  // namespace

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
    if (semi == std::string_view::npos || semi - i > 12) {
      out += '&';
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    bool done = false;
    if (name.size() >= 2 && name[0] == '#') {
      unsigned long cp = 0;
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      bool valid = !digits.empty();
      for (const char c : digits) {
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : hex && std::isxdigit(static_cast<unsigned char>(c))
                          ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                          : -1;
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
      i = semi;
    } else {
      out += '&';
    }
  }
  return out;
}

HtmlPage ParseHtml(std::string_view html) {
  HtmlPage page;
  std::string text;           // text of the block being read
  bool in_title = false;
  bool heading = false;
  int form_index = -1;        // the open form
  std::string label_text;     // text of the open <label>
  bool in_label = false;
  std::string pending_label;  // a closed <label> waiting for the field it names
  std::string button_text;
  bool in_button = false;

  auto flush = [&] {
    std::string block = CollapseSpace(DecodeEntities(text));
    text.clear();
    if (block.empty()) return;
    page.blocks.push_back({heading ? PageBlock::kHeading : PageBlock::kText, block, 0});
  };

  size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      const size_t next = html.find('<', i);
      const std::string_view chunk = html.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i);
      if (in_title) {
        page.title += chunk;
      } else if (in_button) {
        button_text += chunk;
      } else {
        if (in_label) label_text += chunk;
        text += chunk;
      }
      i = next == std::string_view::npos ? html.size() : next;
      continue;
    }
    if (html.substr(i, 4) == "<!--") {
      const size_t end = html.find("-->", i + 4);
      i = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
      const size_t end = html.find('>', i);
      i = end == std::string_view::npos ? html.size() : end + 1;
      continue;
    }
    if (i + 1 >= html.size() || !(std::isalpha(static_cast<unsigned char>(html[i + 1])) || html[i + 1] == '/')) {
      text += '<';  // a lone "<" in text
      ++i;
      continue;
    }
    Tag tag;
    i = ReadTag(html, i + 1, tag);
    if (!tag.closing && (tag.name == "script" || tag.name == "style")) {
      // Their content is never shown (and never run).
      const std::string close = "</" + tag.name;
      size_t end = i;
      while (true) {
        end = html.find('<', end);
        if (end == std::string_view::npos || AsciiLower(html.substr(end, close.size())) == close) break;
        ++end;
      }
      if (end == std::string_view::npos) {
        i = html.size();
      } else {
        const size_t gt = html.find('>', end);
        i = gt == std::string_view::npos ? html.size() : gt + 1;
      }
      continue;
    }
    if (tag.name == "title") {
      in_title = !tag.closing;
      continue;
    }
    if (tag.name == "label") {
      if (!tag.closing) {
        flush();
        label_text.clear();
      } else if (in_label && form_index >= 0) {
        // A label written before its field: its text belongs to the field, not to the page.
        pending_label = label_text;
        text.clear();
      }
      in_label = !tag.closing;
    }
    if (tag.name == "input" && in_label && form_index >= 0) text.clear();  // the field's own label
    if (IsBlockTag(tag.name) || tag.name == "input" || tag.name == "button") {
      if (tag.name != "label") flush();
    }
    if (IsHeading(tag.name)) heading = !tag.closing;

    if (tag.name == "form") {
      if (!tag.closing) {
        Form form;
        form.action = tag.attributes["action"];
        form.method = AsciiLower(tag.attributes["method"]) == "post" ? "post" : "get";
        page.forms.push_back(form);
        form_index = static_cast<int>(page.forms.size()) - 1;
        page.blocks.push_back({PageBlock::kForm, {}, page.forms.size() - 1});
      } else {
        form_index = -1;
      }
    } else if (tag.name == "input" && !tag.closing && form_index >= 0) {
      FormInput input;
      input.type = AsciiLower(tag.attributes.count("type") ? tag.attributes["type"] : "text");
      input.name = tag.attributes["name"];
      input.value = tag.attributes["value"];
      std::string label = CollapseSpace(DecodeEntities(in_label ? label_text : pending_label));
      pending_label.clear();
      if (label.empty()) label = tag.attributes["placeholder"];
      if (label.empty()) label = input.name;
      input.label = label;
      Form& form = page.forms[static_cast<size_t>(form_index)];
      if (input.type == "submit") {
        if (form.submit_label.empty()) form.submit_label = input.value;
      } else {
        form.inputs.push_back(input);
      }
      if (in_label) label_text.clear();
    } else if (tag.name == "button" && form_index >= 0) {
      if (!tag.closing) {
        const std::string type = AsciiLower(tag.attributes.count("type") ? tag.attributes["type"] : "submit");
        in_button = type == "submit";
        button_text.clear();
      } else if (in_button) {
        Form& form = page.forms[static_cast<size_t>(form_index)];
        if (form.submit_label.empty()) form.submit_label = CollapseSpace(DecodeEntities(button_text));
        in_button = false;
      }
    }
  }
  flush();
  page.title = CollapseSpace(DecodeEntities(page.title));
  for (Form& form : page.forms) {
    if (form.submit_label.empty()) form.submit_label = "Submit";
  }
  return page;
}

}  // namespace kelvaro::browser
