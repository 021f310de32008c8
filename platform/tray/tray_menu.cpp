/*
 * Reads the context menu the module sends, a list of maps, into TrayMenuItem values, refusing the
 * whole list at the first malformed item. It also turns such a list into a Windows popup menu
 * whose command ids encode each item's position.
 */
#include "tray/tray_menu.h"

#include "core/encoding.h"

namespace kelvaro::tray {

std::optional<std::vector<TrayMenuItem>> ReadMenuItems(const engine::EncodableValue& items) {
  const auto* list = items.As<engine::EncodableList>();
  if (list == nullptr) return std::nullopt;
  std::vector<TrayMenuItem> menu;
  for (const auto& entry : *list) {
    const auto* map = entry.As<engine::EncodableMap>();
    if (map == nullptr) return std::nullopt;
    TrayMenuItem item;
    // A separator item skips every other member, so its label, enabled and key are neither read
    // nor checked.
    if (auto it = map->find("separator"); it != map->end()) {
      const bool* separator = it->second.As<bool>();
      if (separator == nullptr) return std::nullopt;
      item.separator = *separator;
    }
    if (!item.separator) {
      auto label = map->find("label");
      if (label == map->end() || label->second.As<std::string>() == nullptr) return std::nullopt;
      item.label = *label->second.As<std::string>();
      if (auto it = map->find("enabled"); it != map->end()) {
        if (it->second.As<bool>() == nullptr) return std::nullopt;
        item.enabled = *it->second.As<bool>();
      }
      if (auto it = map->find("key"); it != map->end()) {
        if (it->second.As<std::string>() == nullptr) return std::nullopt;
        item.key = *it->second.As<std::string>();
      }
    }
    menu.push_back(std::move(item));
  }
  return menu;
}

HMENU BuildPopupMenu(const std::vector<TrayMenuItem>& items) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    if (item.separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    // "&" would make the next letter a mnemonic: the labels are plain text.
    std::wstring label;
    // Doubling each ampersand shows it literally: "Save & quit" becomes "Save && quit".
    for (wchar_t c : Utf8ToWide(item.label)) {
      if (c == L'&') label += L'&';
      label += c;
    }
    // Separators also use up an index, so ids follow the item list: [A, separator, B] gives A the
    // id 1 and B the id 3.
    AppendMenuW(menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), i + 1, label.c_str());
  }
  return menu;
}

}  // namespace kelvaro::tray
