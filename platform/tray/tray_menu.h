#pragma once
// The context menu's model as the module sends it, read from the channel argument, and the
// Windows menu made from it.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/encodable_value.h"

namespace kelvaro::tray {

struct TrayMenuItem {
  bool separator = false;
  std::string label;
  bool enabled = true;
  std::string key;
};

// Null when the list or an item is malformed.
std::optional<std::vector<TrayMenuItem>> ReadMenuItems(const engine::EncodableValue& items);

// Command ids are the item's index + 1 (0 means "nothing chosen" for TrackPopupMenu).
HMENU BuildPopupMenu(const std::vector<TrayMenuItem>& items);

}  // namespace kelvaro::tray
