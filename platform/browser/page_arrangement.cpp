#include "browser/page_arrangement.h"

#include <algorithm>
#include <optional>

namespace kelvaro::browser {
namespace {

GeometryBlock::Kind GeometryKind(ControlKind kind) {
  switch (kind) {
    case ControlKind::kCheckbox: return GeometryBlock::kCheckbox;
    case ControlKind::kSubmit: return GeometryBlock::kButton;
    default: return GeometryBlock::kField;
  }
}

// What the page draws of a block that is not a control.
struct TextOfBlock {
  size_t block = 0;  // index into the geometry's blocks
  std::string text;
  bool heading = false;
  std::optional<size_t> label_of;  // a check box's label apart from it: index into `made`
  int text_width = 0;              // of a label: its text's width, which alone takes clicks
};

}  // namespace

ArrangedPage ArrangePage(const HtmlPage& page, const std::vector<MadeControl>& made, int view_width, double scale,
                         const MeasureText& measure) {
  const int width = ContentWidth(view_width, scale);
  const auto made_index = [&](size_t form, size_t input) -> std::optional<size_t> {
    const auto found = std::find(made.begin(), made.end(), MadeControl{form, input});
    if (found == made.end()) return std::nullopt;
    return static_cast<size_t>(found - made.begin());
  };
  std::vector<GeometryBlock> blocks;
  std::vector<TextOfBlock> texts;
  std::vector<size_t> block_of_control(made.size(), 0);
  std::vector<bool> beside(made.size(), false);
  // The control whose block came last, while it is the last block placed; made.size() for none.
  size_t last_control = made.size();
  int last_checkbox_text_width = 0;
  size_t next_control = 0;
  for (size_t b = 0; b < page.blocks.size(); ++b) {
    const PageBlock& block = page.blocks[b];
    if (block.kind == PageBlock::kControl) {
      // The controls come in page order; one that could not be made has no block.
      if (next_control >= made.size() || made[next_control] != MadeControl{block.form, block.input}) continue;
      const size_t c = next_control++;
      const FormInput& input = page.forms[block.form].inputs[block.input];
      GeometryBlock g;
      g.kind = GeometryKind(input.kind);
      g.text_width = input.label.empty() ? 0 : measure(input.label, PageFont::kText, 0).width;
      g.labelled = IsTextEntry(input.kind) && !input.label.empty();
      // The text beside a check box is on the box's line: what comes after that line counts.
      size_t after = b + 1;
      while (after < page.blocks.size() && page.blocks[after].kind == PageBlock::kBesideCheckbox) ++after;
      g.ends_form = !(after < page.blocks.size() && page.blocks[after].kind == PageBlock::kControl &&
                      page.blocks[after].form == block.form);
      block_of_control[c] = blocks.size();
      blocks.push_back(g);
      last_control = c;
      last_checkbox_text_width = g.text_width;
      continue;
    }
    const bool heading = block.kind == PageBlock::kHeading;
    const PageFont font = heading ? PageFont::kHeading : PageFont::kText;
    TextOfBlock text;
    text.block = blocks.size();
    text.text = block.text;
    text.heading = heading;
    GeometryBlock g;
    if (block.kind == PageBlock::kBesideCheckbox && last_control < made.size() &&
        made[last_control] == MadeControl{block.form, block.input}) {
      const TextExtent extent =
          measure(block.text, font, BesideCheckboxWidth(view_width, scale, last_checkbox_text_width));
      g.text_height = extent.height;
      g.beside = true;
      g.line_height = measure(block.text, font, 0).height;
      beside[last_control] = true;
    } else {
      const TextExtent extent = measure(block.text, font, width);
      g.text_height = extent.height;
      if (block.kind == PageBlock::kLabel) {
        text.label_of = made_index(block.form, block.input);
        text.text_width = extent.width;
      }
    }
    texts.push_back(std::move(text));
    blocks.push_back(g);
    last_control = made.size();
  }

  const PageGeometry geometry = LayOutBlocks(blocks, view_width, scale);
  ArrangedPage arranged;
  arranged.content_height = geometry.content_height;
  for (TextOfBlock& text : texts) {
    const PageRect rect = geometry.places[text.block].rect;
    if (text.label_of) {
      // A label apart from its box takes clicks on its text only.
      arranged.labels.push_back({{rect.left, rect.top, std::min(rect.right, rect.left + text.text_width), rect.bottom},
                                 *text.label_of});
    }
    arranged.texts.push_back({rect, std::move(text.text), text.heading});
  }
  for (size_t c = 0; c < made.size(); ++c) {
    const BlockPlace& place = geometry.places[block_of_control[c]];
    arranged.controls.push_back(place);
    arranged.hit_controls.push_back({place.rect, beside[c]});
    if (blocks[block_of_control[c]].labelled) arranged.labels.push_back({place.label, c});
  }
  return arranged;
}

}  // namespace kelvaro::browser
