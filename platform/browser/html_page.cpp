#include "browser/html_page.h"

#include "browser/ascii.h"
#include "core/encoding.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>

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
                                        "label", "legend", "h1", "h2", "h3", "h4", "h5", "h6", "body", "center"};
  for (const char* b : kBlocks) {
    if (name == b) return true;
  }
  return false;
}

bool IsHeading(const std::string& name) {
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// Elements whose content is never part of the page's text: it is never run (scripts), never
// applied (styles), or belongs to a control (the options of a list, a text area's text, a
// button's label).
bool IsOpaque(const std::string& name) {
  return name == "script" || name == "style" || name == "select" || name == "textarea" || name == "button" ||
         name == "datalist";
}

// Skips the content of an opaque element whose start tag ends at `pos`; moves `pos` past its end
// tag (or to the end of the page) and gives the content.
std::string_view SkipElement(std::string_view html, const std::string& name, size_t& pos) {
  const std::string close = "</" + name;
  size_t end = pos;
  while (true) {
    end = html.find('<', end);
    if (end == std::string_view::npos || AsciiLower(html.substr(end, close.size())) == close) break;
    ++end;
  }
  const size_t start = pos;
  if (end == std::string_view::npos) {
    pos = html.size();
    return html.substr(start);
  }
  const size_t gt = html.find('>', end);
  pos = gt == std::string_view::npos ? html.size() : gt + 1;
  return html.substr(start, end - start);
}

// The text of a fragment without its tags.
std::string TextOf(std::string_view fragment) {
  std::string out;
  bool in_tag = false;
  for (const char c : fragment) {
    if (c == '<') {
      in_tag = true;
      out += ' ';
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      out += c;
    }
  }
  return out;
}

// What an <input> of this type is here; nothing for a control this browser does not draw. A type
// that HTML does not know is a text field, as in every browser.
std::optional<ControlKind> KindOfInput(const std::string& type) {
  static const char* const kTextLike[] = {"", "text", "email", "tel", "url", "search", "number"};
  static const char* const kNotDrawn[] = {"radio", "file",  "image", "reset", "button", "color",
                                          "date",  "month", "week",  "time",  "datetime-local", "range"};
  for (const char* t : kTextLike) {
    if (type == t) return ControlKind::kTextField;
  }
  if (type == "password") return ControlKind::kPassword;
  if (type == "hidden") return ControlKind::kHidden;
  if (type == "checkbox") return ControlKind::kCheckbox;
  if (type == "submit") return ControlKind::kSubmit;
  for (const char* t : kNotDrawn) {
    if (type == t) return std::nullopt;
  }
  return ControlKind::kTextField;
}

// Controls that show the text of their <label>.
bool Labelled(ControlKind kind) {
  return IsTextEntry(kind) || kind == ControlKind::kCheckbox;
}

// The open <label> of a form: its text before and after the control it holds, if any.
struct OpenLabel {
  bool open = false;
  std::string for_id;
  std::string before;
  std::string after;
  int control = -1;  // index into the form's inputs
};

// A <label for=...> read before the control it names, and the block it would stand at as text.
struct WaitingLabel {
  std::string for_id;
  std::string text;
  size_t block = 0;
};

// An open <fieldset>: whether it is disabled, and whether the reader is inside its first
// <legend>, whose controls a disabled fieldset leaves enabled.
struct OpenFieldset {
  bool disabled = false;
  bool legend_seen = false;
  bool in_first_legend = false;
};

bool DisabledByFieldsets(const std::vector<OpenFieldset>& fieldsets) {
  return std::any_of(fieldsets.begin(), fieldsets.end(),
                     [](const OpenFieldset& f) { return f.disabled && !f.in_first_legend; });
}

// An attribute value read by the HTML rules for integers: white space, a sign, digits, and
// whatever follows ignored; nothing without a digit.
std::optional<int> ParseHtmlInteger(std::string_view text) {
  size_t i = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (i < text.size() && blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 31);
  }
  value = negative ? -value : value;
  return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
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
  OpenLabel label;            // the open <label> of the open form
  std::string pending_label;  // a closed <label> that names no field, for the next field
  std::vector<WaitingLabel> waiting;  // <label for=...> read before the control it names
  std::vector<OpenFieldset> fieldsets;

  // What every drawn or sent control takes from its tag and the fieldsets around it. Drawn ones
  // stand in the page where they are, between the text around them.
  auto add_control = [&](Form& form, FormInput input, const Tag& tag) {
    input.disabled = tag.attributes.count("disabled") > 0 || DisabledByFieldsets(fieldsets);
    input.readonly = tag.attributes.count("readonly") > 0 && IsTextEntry(input.kind);
    if (const auto t = tag.attributes.find("tabindex"); t != tag.attributes.end()) {
      input.tabindex = ParseHtmlInteger(t->second);
    }
    const bool drawn = input.kind != ControlKind::kHidden;
    form.inputs.push_back(std::move(input));
    if (drawn) {
      page.blocks.push_back({PageBlock::kControl, {}, static_cast<size_t>(form_index), form.inputs.size() - 1});
    }
  };

  auto flush = [&] {
    std::string block = CollapseSpace(DecodeEntities(text));
    text.clear();
    if (block.empty()) return;
    page.blocks.push_back({heading ? PageBlock::kHeading : PageBlock::kText, block, 0});
  };
  auto find_control = [&](const std::string& id) -> FormInput* {
    if (id.empty()) return nullptr;
    for (Form& form : page.forms) {
      for (FormInput& input : form.inputs) {
        if (input.id == id) return &input;
      }
    }
    return nullptr;
  };

  size_t i = 0;
  while (i < html.size()) {
    if (html[i] != '<') {
      const size_t next = html.find('<', i);
      const std::string_view chunk = html.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i);
      if (in_title) {
        page.title += chunk;
      } else if (label.open) {
        (label.control < 0 ? label.before : label.after) += chunk;
      } else {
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
    if (!tag.closing && IsOpaque(tag.name)) {
      // Never shown: what scripts and styles hold, the options of lists and the text of text
      // areas and buttons. A submit button's text is its label.
      const std::string_view content = SkipElement(html, tag.name, i);
      if (tag.name == "button" && form_index >= 0) {
        const std::string type = AsciiLower(tag.attributes.count("type") ? tag.attributes["type"] : "submit");
        if (type == "submit") {
          flush();
          FormInput input;
          input.kind = ControlKind::kSubmit;
          input.type = "submit";
          input.name = tag.attributes["name"];
          input.value = tag.attributes["value"];
          input.id = tag.attributes["id"];
          input.autofocus = tag.attributes.count("autofocus") > 0;
          input.label = CollapseSpace(DecodeEntities(TextOf(content)));
          add_control(page.forms[static_cast<size_t>(form_index)], std::move(input), tag);
        }
      }
      continue;
    }
    if (tag.name == "title") {
      in_title = !tag.closing;
      continue;
    }
    if (tag.name == "label" && form_index >= 0) {
      // A label's text belongs to the control it names, whichever side of it the text stands.
      if (!tag.closing) {
        flush();
        label = OpenLabel{};
        label.open = true;
        label.for_id = tag.attributes["for"];
      } else if (label.open) {
        label.open = false;
        const std::string before = CollapseSpace(DecodeEntities(label.before));
        const std::string after = CollapseSpace(DecodeEntities(label.after));
        const std::string whole = CollapseSpace(before + " " + after);
        Form& form = page.forms[static_cast<size_t>(form_index)];
        if (label.control >= 0) {
          FormInput& input = form.inputs[static_cast<size_t>(label.control)];
          if (input.label.empty()) {
            input.label = whole;
            input.label_first = !before.empty();
          }
        } else if (FormInput* named = find_control(label.for_id); named != nullptr && Labelled(named->kind)) {
          if (named->label.empty()) named->label = whole;  // written after its control
        } else if (!label.for_id.empty()) {
          waiting.push_back({label.for_id, whole, page.blocks.size()});
        } else {
          pending_label = whole;
        }
      }
      continue;
    }
    if (IsBlockTag(tag.name) || tag.name == "input") flush();
    if (IsHeading(tag.name)) heading = !tag.closing;
    if (tag.name == "fieldset") {
      if (!tag.closing) {
        fieldsets.push_back({tag.attributes.count("disabled") > 0});
      } else if (!fieldsets.empty()) {
        fieldsets.pop_back();
      }
    } else if (tag.name == "legend" && !fieldsets.empty()) {
      OpenFieldset& innermost = fieldsets.back();
      if (!tag.closing && !innermost.legend_seen) {
        innermost.legend_seen = true;
        innermost.in_first_legend = true;
      } else if (tag.closing) {
        innermost.in_first_legend = false;
      }
    }

    if (tag.name == "form") {
      label.open = false;
      pending_label.clear();
      if (!tag.closing) {
        Form form;
        form.action = tag.attributes["action"];
        form.method = AsciiLower(tag.attributes["method"]) == "post" ? "post" : "get";
        page.forms.push_back(form);
        form_index = static_cast<int>(page.forms.size()) - 1;
      } else {
        form_index = -1;
      }
    } else if (tag.name == "input" && !tag.closing && form_index >= 0) {
      const std::string type = AsciiLower(tag.attributes.count("type") ? tag.attributes["type"] : "text");
      const auto kind = KindOfInput(type);
      if (!kind) continue;  // a control this browser does not draw: not part of the form
      FormInput input;
      input.kind = *kind;
      input.type = type.empty() ? "text" : type;
      input.name = tag.attributes["name"];
      input.id = tag.attributes["id"];
      input.autofocus = tag.attributes.count("autofocus") > 0;
      input.placeholder = tag.attributes["placeholder"];
      const bool has_value = tag.attributes.count("value") > 0;
      input.value = tag.attributes["value"];
      if (input.kind == ControlKind::kCheckbox) {
        input.checked = tag.attributes.count("checked") > 0;
        if (!has_value) input.value = "on";
      } else if (input.kind == ControlKind::kSubmit) {
        input.label = has_value ? input.value : "Submit";
        input.value = input.label;
      }
      Form& form = page.forms[static_cast<size_t>(form_index)];
      const bool labelled = Labelled(input.kind);
      if (labelled) {
        const auto w = std::find_if(waiting.begin(), waiting.end(),
                                    [&](const WaitingLabel& l) { return !input.id.empty() && l.for_id == input.id; });
        if (w != waiting.end()) {
          input.label = w->text;
          input.label_first = true;
          waiting.erase(w);
        } else if (!pending_label.empty() && !label.open) {
          input.label = pending_label;
          input.label_first = true;
        }
        pending_label.clear();
      }
      add_control(form, std::move(input), tag);
      if (labelled && label.open && label.control < 0) label.control = static_cast<int>(form.inputs.size()) - 1;
    }
  }
  flush();
  page.title = CollapseSpace(DecodeEntities(page.title));
  // A <label for=...> that names no control of the page is only text, where it stands.
  for (auto w = waiting.rbegin(); w != waiting.rend(); ++w) {
    if (!w->text.empty()) {
      page.blocks.insert(page.blocks.begin() + static_cast<std::ptrdiff_t>(w->block), {PageBlock::kText, w->text, 0});
    }
  }
  for (Form& form : page.forms) {
    for (FormInput& input : form.inputs) {
      if (!IsTextEntry(input.kind)) continue;
      if (input.label.empty()) input.label = input.placeholder;
      if (input.label.empty()) input.label = input.name;
    }
  }
  return page;
}

}  // namespace kelvaro::browser
