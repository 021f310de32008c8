#pragma once
// A key of the translation tables. Keys are only ever written in the code as literals with the
// suffix _tr, so that one scan of ui/ finds every key the user interface looks up, and a plain
// text can never be passed where a key is expected by mistake.

#include <cstddef>
#include <string_view>

namespace kelvaro::ui {

class TranslationKey {
 public:
  constexpr std::string_view text() const { return text_; }

 private:
  friend consteval TranslationKey operator""_tr(const char* text, std::size_t size);
  consteval explicit TranslationKey(std::string_view text) : text_(text) {}

  std::string_view text_;
};

consteval TranslationKey operator""_tr(const char* text, std::size_t size) {
  return TranslationKey(std::string_view(text, size));
}

}  // namespace kelvaro::ui
