#include "browser/html_page.h"

#include "browser/ascii.h"
#include "browser/html_markup.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <utility>

namespace kelvaro::browser {
namespace {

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
  bool holds_unshown = false;  // it holds a control this browser does not show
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

// Reads a page from its start to its end, a method for each kind of element it knows; what it
// has read so far of the open form, label and fieldsets is its state.
class HtmlReader {
 public:
  explicit HtmlReader(std::string_view html) : html_(html) {}
  HtmlPage Read();

 private:
  void Text(std::string_view chunk);
  // Markup that is not a tag: comments, declarations, and a lone "<" in text. False when the
  // "<" at pos_ starts a tag.
  bool SkipNonTag();
  void Element(const Tag& tag);
  void Opaque(const Tag& tag);
  void Button(const Tag& tag, std::string_view content);
  void Label(const Tag& tag);
  void Fieldset(const Tag& tag);
  void Legend(const Tag& tag);
  void FormTag(const Tag& tag);
  void Input(const Tag& tag);
  void Meta(const Tag& tag);
  // A control of the form that this browser does not show: its label is left out with it.
  void Unshown(const Tag& tag);
  void Finish();

  // What every drawn or sent control takes from its tag and the fieldsets around it. Drawn ones
  // stand in the page where they are, between the text around them.
  void AddControl(FormInput input, const Tag& tag);
  // Ends the block of text being read.
  void Flush();
  FormInput* FindControl(const std::string& id);
  // The form and input index of the control with `id`.
  std::optional<std::pair<size_t, size_t>> FindControlPlace(const std::string& id) const;
  // The open form's index, else that of the page's controls outside any form (made when the
  // first of them is read).
  size_t OwnerIndex();
  Form& CurrentForm() { return page_.forms[OwnerIndex()]; }
  // The block of a drawn control, if it has one.
  std::optional<size_t> BlockOf(size_t form, size_t input) const;

  std::string_view html_;
  size_t pos_ = 0;
  HtmlPage page_;
  std::string text_;           // text of the block being read
  bool in_title_ = false;
  bool heading_ = false;
  int form_index_ = -1;        // the open form
  int detached_index_ = -1;    // the controls outside any form
  OpenLabel label_;            // the open <label> of the open form
  std::string pending_label_;  // a closed <label> that names no field, for the next field
  std::vector<WaitingLabel> waiting_;  // <label for=...> read before the control it names
  std::set<std::string> unshown_ids_;  // ids of the form controls that are not shown
  std::vector<OpenFieldset> fieldsets_;
  // The check box just read, while nothing that ends its line has come since: the text read
  // after it stands beside it.
  std::optional<std::pair<size_t, size_t>> line_of_checkbox_;
};

HtmlPage HtmlReader::Read() {
  while (pos_ < html_.size()) {
    if (html_[pos_] != '<') {
      const size_t next = html_.find('<', pos_);
      Text(html_.substr(pos_, next == std::string_view::npos ? std::string_view::npos : next - pos_));
      pos_ = next == std::string_view::npos ? html_.size() : next;
      continue;
    }
    if (SkipNonTag()) continue;
    Tag tag;
    pos_ = ReadTag(html_, pos_ + 1, tag);
    Element(tag);
  }
  Finish();
  return std::move(page_);
}

void HtmlReader::Text(std::string_view chunk) {
  if (in_title_) {
    page_.title += chunk;
  } else if (label_.open) {
    (label_.control < 0 ? label_.before : label_.after) += chunk;
  } else {
    text_ += chunk;
  }
}

bool HtmlReader::SkipNonTag() {
  if (html_.substr(pos_, 4) == "<!--") {
    const size_t end = html_.find("-->", pos_ + 4);
    pos_ = end == std::string_view::npos ? html_.size() : end + 3;
    return true;
  }
  if (pos_ + 1 < html_.size() && (html_[pos_ + 1] == '!' || html_[pos_ + 1] == '?')) {
    const size_t end = html_.find('>', pos_);
    pos_ = end == std::string_view::npos ? html_.size() : end + 1;
    return true;
  }
  if (pos_ + 1 >= html_.size() || !(std::isalpha(static_cast<unsigned char>(html_[pos_ + 1])) || html_[pos_ + 1] == '/')) {
    text_ += '<';  // a lone "<" in text
    ++pos_;
    return true;
  }
  return false;
}

void HtmlReader::Element(const Tag& tag) {
  if (!tag.closing && IsOpaque(tag.name)) return Opaque(tag);
  if (tag.name == "title") {
    in_title_ = !tag.closing;
    return;
  }
  if (tag.name == "label") return Label(tag);
  if (IsBlockTag(tag.name) || tag.name == "input") Flush();
  if (IsHeading(tag.name)) heading_ = !tag.closing;
  if (tag.name == "fieldset") {
    Fieldset(tag);
  } else if (tag.name == "legend" && !fieldsets_.empty()) {
    Legend(tag);
  } else if (tag.name == "form") {
    FormTag(tag);
  } else if (tag.name == "input" && !tag.closing) {
    Input(tag);
  } else if (tag.name == "meta" && !tag.closing) {
    Meta(tag);
  }
}

// Never shown: what scripts and styles hold, the options of lists and the text of text areas and
// buttons. A submit button's text is its label.
void HtmlReader::Opaque(const Tag& tag) {
  const std::string_view content = SkipElement(html_, tag.name, pos_);
  if (tag.name == "button") {
    Button(tag, content);
  } else if (tag.name == "select" || tag.name == "textarea") {
    Unshown(tag);
  }
}

void HtmlReader::Button(const Tag& tag, std::string_view content) {
  const std::string type = AsciiLower(tag.Has("type") ? tag.Attribute("type") : "submit");
  if (type != "submit") return Unshown(tag);
  Flush();
  FormInput input;
  input.kind = ControlKind::kSubmit;
  input.type = "submit";
  input.name = tag.Attribute("name");
  input.value = tag.Attribute("value");
  input.id = tag.Attribute("id");
  input.autofocus = tag.Has("autofocus");
  input.label = CollapseSpace(DecodeEntities(TextOf(content)));
  AddControl(std::move(input), tag);
}

// A label's text belongs to the control it names, whichever side of it the text stands.
void HtmlReader::Label(const Tag& tag) {
  if (!tag.closing) {
    Flush();
    label_ = OpenLabel{};
    label_.open = true;
    label_.for_id = tag.Attribute("for");
    return;
  }
  if (!label_.open) return;
  label_.open = false;
  const std::string before = CollapseSpace(DecodeEntities(label_.before));
  const std::string after = CollapseSpace(DecodeEntities(label_.after));
  const std::string whole = CollapseSpace(before + " " + after);
  if (label_.control < 0 && (label_.holds_unshown || unshown_ids_.count(label_.for_id) > 0)) return;
  if (label_.control >= 0) {
    FormInput& input = CurrentForm().inputs[static_cast<size_t>(label_.control)];
    if (input.label.empty()) {
      input.label = whole;
      input.label_first = !before.empty();
    }
  } else if (FormInput* named = FindControl(label_.for_id); named != nullptr && Labelled(named->kind)) {
    // Written after its control. A check box's label that stands apart from it (other blocks
    // came between) is drawn where it stands.
    const auto [form, input] = *FindControlPlace(label_.for_id);
    const auto block = BlockOf(form, input);
    if (named->kind == ControlKind::kCheckbox && block && *block + 1 != page_.blocks.size()) {
      if (!whole.empty()) page_.blocks.push_back({PageBlock::kLabel, whole, form, input});
    } else if (named->label.empty()) {
      named->label = whole;
    }
  } else if (!label_.for_id.empty()) {
    waiting_.push_back({label_.for_id, whole, page_.blocks.size()});
  } else if (form_index_ >= 0) {
    pending_label_ = whole;
  } else if (!whole.empty()) {
    // Outside a form a label that names nothing is only text.
    page_.blocks.push_back({PageBlock::kText, whole, 0});
  }
}

void HtmlReader::Fieldset(const Tag& tag) {
  if (!tag.closing) {
    fieldsets_.push_back({tag.Has("disabled")});
  } else if (!fieldsets_.empty()) {
    fieldsets_.pop_back();
  }
}

void HtmlReader::Legend(const Tag& tag) {
  OpenFieldset& innermost = fieldsets_.back();
  if (!tag.closing && !innermost.legend_seen) {
    innermost.legend_seen = true;
    innermost.in_first_legend = true;
  } else if (tag.closing) {
    innermost.in_first_legend = false;
  }
}

void HtmlReader::FormTag(const Tag& tag) {
  label_.open = false;
  pending_label_.clear();
  if (tag.closing) {
    form_index_ = -1;
    return;
  }
  Form form;
  form.action = tag.Attribute("action");
  form.method = AsciiLower(tag.Attribute("method")) == "post" ? "post" : "get";
  page_.forms.push_back(form);
  form_index_ = static_cast<int>(page_.forms.size()) - 1;
}

void HtmlReader::Input(const Tag& tag) {
  const std::string type = AsciiLower(tag.Has("type") ? tag.Attribute("type") : "text");
  const auto kind = KindOfInput(type);
  if (!kind) return Unshown(tag);  // a control this browser does not draw: not part of the form
  FormInput input;
  input.kind = *kind;
  input.type = type.empty() ? "text" : type;
  input.name = tag.Attribute("name");
  input.id = tag.Attribute("id");
  input.autofocus = tag.Has("autofocus");
  input.placeholder = tag.Attribute("placeholder");
  const bool has_value = tag.Has("value");
  input.value = tag.Attribute("value");
  if (input.kind == ControlKind::kCheckbox) {
    input.checked = tag.Has("checked");
    if (!has_value) input.value = "on";
  } else if (input.kind == ControlKind::kSubmit) {
    input.label = has_value ? input.value : "Submit";
    input.value = input.label;
  }
  const bool labelled = Labelled(input.kind);
  if (labelled) {
    const auto w = std::find_if(waiting_.begin(), waiting_.end(),
                                [&](const WaitingLabel& l) { return !input.id.empty() && l.for_id == input.id; });
    if (w != waiting_.end()) {
      if (input.kind == ControlKind::kCheckbox && w->block != page_.blocks.size()) {
        // Apart from its box: drawn where it stands (the box is the next input of its owner).
        if (!w->text.empty()) {
          page_.blocks.insert(page_.blocks.begin() + static_cast<std::ptrdiff_t>(w->block),
                              {PageBlock::kLabel, w->text, OwnerIndex(), CurrentForm().inputs.size()});
          // The labels still waiting that stand after this one stand one block further on.
          for (auto e = waiting_.begin(); e != waiting_.end(); ++e) {
            if (e != w && (e->block > w->block || (e->block == w->block && e > w))) ++e->block;
          }
        }
      } else {
        input.label = w->text;
        input.label_first = true;
      }
      waiting_.erase(w);
    } else if (!pending_label_.empty() && !label_.open) {
      input.label = pending_label_;
      input.label_first = true;
    }
    pending_label_.clear();
  }
  AddControl(std::move(input), tag);
  if (labelled && label_.open && label_.control < 0) {
    label_.control = static_cast<int>(CurrentForm().inputs.size()) - 1;
  }
}

// <meta name="referrer" content="...">: the page's referrer policy; the last valid one counts.
void HtmlReader::Meta(const Tag& tag) {
  if (AsciiLower(tag.Attribute("name")) != "referrer") return;
  if (const auto policy = ParseReferrerMeta(tag.Attribute("content"))) page_.referrer_policy = policy;
}

void HtmlReader::Unshown(const Tag& tag) {
  if (label_.open && label_.control < 0) label_.holds_unshown = true;
  if (const std::string id = tag.Attribute("id"); !id.empty()) unshown_ids_.insert(id);
}

size_t HtmlReader::OwnerIndex() {
  if (form_index_ >= 0) return static_cast<size_t>(form_index_);
  if (detached_index_ < 0) {
    Form detached;
    detached.method = "get";
    detached.detached = true;
    page_.forms.push_back(std::move(detached));
    detached_index_ = static_cast<int>(page_.forms.size()) - 1;
  }
  return static_cast<size_t>(detached_index_);
}

std::optional<size_t> HtmlReader::BlockOf(size_t form, size_t input) const {
  for (size_t b = 0; b < page_.blocks.size(); ++b) {
    const PageBlock& block = page_.blocks[b];
    if (block.kind == PageBlock::kControl && block.form == form && block.input == input) return b;
  }
  return std::nullopt;
}

void HtmlReader::Finish() {
  Flush();
  // The controls outside any form go after the forms, so that a page's forms are numbered as
  // they stand whether or not it has such controls.
  if (detached_index_ >= 0 && static_cast<size_t>(detached_index_) + 1 != page_.forms.size()) {
    const size_t from = static_cast<size_t>(detached_index_);
    const size_t last = page_.forms.size() - 1;
    std::rotate(page_.forms.begin() + static_cast<std::ptrdiff_t>(from),
                page_.forms.begin() + static_cast<std::ptrdiff_t>(from) + 1, page_.forms.end());
    for (PageBlock& block : page_.blocks) {
      if (block.kind == PageBlock::kText || block.kind == PageBlock::kHeading) continue;
      if (block.form == from) {
        block.form = last;
      } else if (block.form > from) {
        --block.form;
      }
    }
  }
  page_.title = CollapseSpace(DecodeEntities(page_.title));
  // A <label for=...> that names no control of the page is only text, where it stands; one that
  // names a control this browser does not show is left out with it.
  for (auto w = waiting_.rbegin(); w != waiting_.rend(); ++w) {
    if (!w->text.empty() && unshown_ids_.count(w->for_id) == 0) {
      page_.blocks.insert(page_.blocks.begin() + static_cast<std::ptrdiff_t>(w->block), {PageBlock::kText, w->text, 0});
    }
  }
}

void HtmlReader::AddControl(FormInput input, const Tag& tag) {
  input.disabled = tag.Has("disabled") || DisabledByFieldsets(fieldsets_);
  input.readonly = tag.Has("readonly") && IsTextEntry(input.kind);
  if (tag.Has("tabindex")) input.tabindex = ParseHtmlInteger(tag.Attribute("tabindex"));
  const bool drawn = input.kind != ControlKind::kHidden;
  const size_t owner = OwnerIndex();
  Form& form = page_.forms[owner];
  form.inputs.push_back(std::move(input));
  if (drawn) page_.blocks.push_back({PageBlock::kControl, {}, owner, form.inputs.size() - 1});
  if (form.inputs.back().kind == ControlKind::kCheckbox) line_of_checkbox_.emplace(owner, form.inputs.size() - 1);
}

void HtmlReader::Flush() {
  std::string block = CollapseSpace(DecodeEntities(text_));
  text_.clear();
  const auto checkbox = std::exchange(line_of_checkbox_, std::nullopt);
  if (block.empty()) return;
  if (checkbox && !heading_) {
    page_.blocks.push_back({PageBlock::kBesideCheckbox, block, checkbox->first, checkbox->second});
    return;
  }
  page_.blocks.push_back({heading_ ? PageBlock::kHeading : PageBlock::kText, block, 0});
}

FormInput* HtmlReader::FindControl(const std::string& id) {
  const auto place = FindControlPlace(id);
  return place ? &page_.forms[place->first].inputs[place->second] : nullptr;
}

std::optional<std::pair<size_t, size_t>> HtmlReader::FindControlPlace(const std::string& id) const {
  if (id.empty()) return std::nullopt;
  for (size_t f = 0; f < page_.forms.size(); ++f) {
    for (size_t i = 0; i < page_.forms[f].inputs.size(); ++i) {
      if (page_.forms[f].inputs[i].id == id) return std::make_pair(f, i);
    }
  }
  return std::nullopt;
}

}  // namespace

HtmlPage ParseHtml(std::string_view html) { return HtmlReader(html).Read(); }

}  // namespace kelvaro::browser
