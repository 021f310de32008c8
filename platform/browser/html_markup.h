#pragma once
// The pieces of markup the page reader is made of: tags with their attributes, the elements whose
// content is skipped, text without its tags, and the HTML rules for blanks and integers.
// Platform-neutral.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro::browser {

struct Tag {
  std::string name;  // lower case, without "/"
  bool closing = false;
  std::map<std::string, std::string> attributes;  // names lower case, values decoded

  bool Has(const std::string& attribute) const { return attributes.count(attribute) > 0; }
  // The attribute's value; "" when it is absent.
  std::string Attribute(const std::string& attribute) const {
    const auto found = attributes.find(attribute);
    return found == attributes.end() ? std::string() : found->second;
  }
};

// Reads a tag starting after "<"; returns the position after ">".
size_t ReadTag(std::string_view html, size_t pos, Tag& tag);

// Collapses runs of white space into one blank and trims the ends.
std::string CollapseSpace(std::string_view text);

// Elements that end a block of text.
bool IsBlockTag(const std::string& name);
bool IsHeading(const std::string& name);

// Elements whose content is never part of the page's text: it is never run (scripts), never
// applied (styles), or belongs to a control (the options of a list, a text area's text, a
// button's label).
bool IsOpaque(const std::string& name);

// Skips the content of an opaque element whose start tag ends at `pos`; moves `pos` past its end
// tag (or to the end of the page) and gives the content.
std::string_view SkipElement(std::string_view html, const std::string& name, size_t& pos);

// The text of a fragment without its tags.
std::string TextOf(std::string_view fragment);

// An attribute value read by the HTML rules for integers: white space, a sign, digits, and
// whatever follows ignored; nothing without a digit.
std::optional<int> ParseHtmlInteger(std::string_view text);

}  // namespace kelvaro::browser
