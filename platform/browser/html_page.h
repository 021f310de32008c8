#pragma once
// What the browser layer shows of a page: its title, its text in blocks, and its simple forms.
// A tolerant reader of HTML, not a full parser: no scripts, no styles, no layout beyond blocks.
// Platform-neutral.

#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::browser {

struct FormInput {
  std::string type;   // "text", "password", "hidden", "submit", "email", ... (lower case)
  std::string name;
  std::string value;
  std::string label;  // the text of its <label>, else its placeholder, else its name
};

struct Form {
  std::string action;  // as written; resolved against the page address by the caller
  std::string method;  // "get" or "post"
  std::vector<FormInput> inputs;
  std::string submit_label;  // text of the first submit button ("Submit" when none is named)
};

// A piece of the page in document order: a text block, or a form.
struct PageBlock {
  enum Kind { kText, kHeading, kForm } kind = kText;
  std::string text;   // text and headings
  size_t form = 0;    // index into HtmlPage::forms for kForm
};

struct HtmlPage {
  std::string title;
  std::vector<PageBlock> blocks;
  std::vector<Form> forms;
};

HtmlPage ParseHtml(std::string_view html);

// Decodes character references (&amp;, &#233;, &#xE9;, &nbsp; ...) into UTF-8.
std::string DecodeEntities(std::string_view text);

}  // namespace kelvaro::browser
