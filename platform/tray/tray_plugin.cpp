/*
 * Keeps one notification-area icon for the program and answers the module's calls on the tray
 * channel. It adds, changes or removes the icon, stores and pops up a context menu, and shows or
 * hides the main window. The shell's notifications and its restart broadcast reach
 * HandleWindowMessage through the main window's hook, and clicks and chosen items go back as
 * onTrayEvent calls. Adding the icon and popping up the menu both need the main window, so they
 * fail until the engine's view is attached to it.
 */
#include "tray/tray_plugin.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "engine/method_channel.h"
#include "engine/view.h"
#include "tray/tray_menu.h"

namespace kelvaro::tray {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodResult;

// Owns the current HICON: reset destroys the held icon before taking the next one, and the
// destructor destroys whatever is left.
struct IconOwner {
  HICON icon = nullptr;
  ~IconOwner() { reset(); }
  void reset(HICON next = nullptr) {
    if (icon != nullptr) DestroyIcon(icon);
    icon = next;
  }
};

struct MenuOwner {
  HMENU menu = nullptr;
  ~MenuOwner() {
    if (menu != nullptr) DestroyMenu(menu);
  }
};

// Null when the argument is not a map, lacks the member, or holds it as something other than text.
const std::string* TextMember(const EncodableValue& argument, const char* name) {
  const auto* map = argument.As<EncodableMap>();
  if (map == nullptr) return nullptr;
  auto it = map->find(name);
  return it == map->end() ? nullptr : it->second.As<std::string>();
}

HICON LoadIconFile(const std::string& path) {
  return static_cast<HICON>(LoadImageW(nullptr, Utf8ToWide(path).c_str(), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                       GetSystemMetrics(SM_CYSMICON), LR_LOADFROMFILE));
}

class TrayPlugin : public engine::Plugin {
 public:
  explicit TrayPlugin(engine::PluginRegistrar* registrar)
      : registrar_(registrar),
        notify_message_(RegisterWindowMessageW(kTrayNotifyMessageName)),
        taskbar_created_message_(RegisterWindowMessageW(L"TaskbarCreated")),
        channel_(std::make_unique<engine::MethodChannel>(registrar->messenger(), kTrayChannel)) {
    channel_->SetMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> reply) {
      HandleCall(call, *reply);
    });
    hook_ = registrar_->RegisterTopLevelWindowProcDelegate(
        {notify_message_, taskbar_created_message_},
        [this](HWND, UINT message, WPARAM wparam, LPARAM lparam) { return HandleWindowMessage(message, wparam, lparam); });
  }

  ~TrayPlugin() override {
    // Unregistered before anything else, so the hook's lambda, which captures this, is not called
    // on a plug-in being destroyed.
    registrar_->UnregisterTopLevelWindowProcDelegate(hook_);
    RemoveIcon();
  }

 private:
  // The program's main window: the parent of the engine's view once the program attached it.
  HWND MainWindow() const {
    engine::View* view = registrar_->view();
    if (view == nullptr || view->GetNativeWindow() == nullptr) return nullptr;
    return GetAncestor(view->GetNativeWindow(), GA_ROOT);
  }

  NOTIFYICONDATAW IconData() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    // Null while the view is not attached, and AddIcon treats that as a failure.
    data.hWnd = MainWindow();
    data.uID = kTrayIconId;
    return data;
  }

  void HandleCall(const MethodCall& call, MethodResult& reply) {
    const std::string& method = call.method;
    if (method == "create") {
      const std::string* id = TextMember(call.argument, "id");
      const std::string* path = TextMember(call.argument, "iconPath");
      const std::string* tooltip = TextMember(call.argument, "tooltip");
      if (id == nullptr || path == nullptr || tooltip == nullptr) {
        return reply.Error("INVALID_ARGUMENT", "create needs id, iconPath and tooltip");
      }
      Create(*id, *path, *tooltip, reply);
    } else if (method == "setIcon") {
      const std::string* path = TextMember(call.argument, "iconPath");
      if (path == nullptr) return reply.Error("INVALID_ARGUMENT", "setIcon needs iconPath");
      if (!created_) return reply.Error("NO_ICON", "the icon has not been created");
      SetIcon(*path, reply);
    } else if (method == "setContextMenu") {
      const auto* map = call.argument.As<EncodableMap>();
      // The stored menu is replaced only when the whole list reads; a malformed list leaves the
      // previous one in place. An empty list is accepted, and popping it up always answers false,
      // because any returned id exceeds its size of 0.
      auto items = map != nullptr && map->count("items") ? ReadMenuItems(map->at("items")) : std::nullopt;
      if (!items) return reply.Error("INVALID_ARGUMENT", "setContextMenu needs a list of items");
      menu_ = std::move(*items);
      has_menu_ = true;
      reply.Success(true);
    } else if (method == "popUpContextMenu") {
      if (!has_menu_) return reply.Error("NO_MENU", "no context menu has been set");
      reply.Success(PopUpMenu());
    } else if (method == "showWindow") {
      if (HWND window = MainWindow()) {
        ShowWindow(window, SW_SHOW);
        if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
        SetForegroundWindow(window);
      }
      reply.Success();
    } else if (method == "hideWindow") {
      if (HWND window = MainWindow()) ShowWindow(window, SW_HIDE);
      reply.Success();
    } else if (method == "destroy") {
      RemoveIcon();
      reply.Success();
    } else {
      reply.NotImplemented();
    }
  }

  void Create(const std::string& id, const std::string& path, const std::string& tooltip, MethodResult& reply) {
    // The file is loaded before the old icon is removed, so a path without an icon leaves the
    // existing icon in place.
    HICON icon = LoadIconFile(path);
    if (icon == nullptr) return reply.Error("ICON_LOAD_FAILED", "no icon in " + path);
    RemoveIcon();
    id_ = id;
    tooltip_ = Utf8ToWide(tooltip);
    icon_.reset(icon);
    // When the shell refuses, the new icon stays held but created_ is false, so setIcon answers
    // NO_ICON until a later create succeeds.
    if (!AddIcon()) return reply.Error("SHELL_FAILED", "the notification area refused the icon");
    reply.Success(true);
  }

  void SetIcon(const std::string& path, MethodResult& reply) {
    HICON icon = LoadIconFile(path);
    if (icon == nullptr) return reply.Error("ICON_LOAD_FAILED", "no icon in " + path);
    icon_.reset(icon);
    NOTIFYICONDATAW data = IconData();
    data.uFlags = NIF_ICON;
    data.hIcon = icon_.icon;
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return reply.Error("SHELL_FAILED", "the icon could not be changed");
    reply.Success(true);
  }

  bool AddIcon() {
    NOTIFYICONDATAW data = IconData();
    if (data.hWnd == nullptr) return false;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = notify_message_;
    data.hIcon = icon_.icon;
    // Copies at most the tip buffer's length, truncating a longer tooltip and keeping the
    // terminator.
    lstrcpynW(data.szTip, tooltip_.c_str(), ARRAYSIZE(data.szTip));
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
    // Set only after a successful add, so RemoveIcon and the restart handler act only on an icon
    // the shell holds.
    created_ = true;
    data.uVersion = NOTIFYICON_VERSION_4;
    // Version 4 puts the notification in LOWORD and the icon's uID in HIWORD of lParam, the layout
    // that HandleWindowMessage reads.
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    return true;
  }

  void RemoveIcon() {
    if (!created_) return;
    NOTIFYICONDATAW data = IconData();
    Shell_NotifyIconW(NIM_DELETE, &data);
    created_ = false;
    icon_.reset();
  }

  bool PopUpMenu() {
    HWND window = MainWindow();
    MenuOwner menu{BuildPopupMenu(menu_)};
    if (window == nullptr || menu.menu == nullptr) return false;
    POINT at{};
    GetCursorPos(&at);
    // Without the foreground window the menu would not close when the user clicks elsewhere,
    // and without the message after it the next pop-up would close at once.
    SetForegroundWindow(window);
    // TPM_RETURNCMD makes the call return the chosen id, or 0 when dismissed, instead of posting
    // WM_COMMAND, and TPM_NONOTIFY keeps the menu's notification messages from the window.
    const UINT chosen = TrackPopupMenu(menu.menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN,
                                       at.x, at.y, 0, window, nullptr);
    PostMessageW(window, WM_NULL, 0, 0);
    // Ids are index + 1, so choosing the third item returns 3 and reports index 2. An id beyond
    // the current list is ignored.
    if (chosen == 0 || chosen > menu_.size()) return false;
    const TrayMenuItem& item = menu_[chosen - 1];
    SendEvent(EncodableMap{{"event", "menu-item"},
                           {"id", id_},
                           {"index", static_cast<std::int32_t>(chosen - 1)},
                           {"key", item.key},
                           {"label", item.label}});
    return true;
  }

  std::optional<LRESULT> HandleWindowMessage(UINT message, WPARAM, LPARAM lparam) {
    if (message == taskbar_created_message_) {
      // The shell restarted and forgot its icons. Broadcast to every window: not ours to answer.
      if (created_) {
        // Cleared first so that AddIcon can set it again; if the add fails, it stays false and the
        // icon counts as gone.
        created_ = false;
        AddIcon();
      }
      return std::nullopt;
    }
    if (message != notify_message_ || HIWORD(lparam) != kTrayIconId) return std::nullopt;
    switch (LOWORD(lparam)) {
      case NIN_SELECT:
      case NIN_KEYSELECT:
        SendEvent(EncodableMap{{"event", "click"}, {"id", id_}});
        break;
      case WM_CONTEXTMENU:
        SendEvent(EncodableMap{{"event", "right-click"}, {"id", id_}});
        break;
      default:
        break;
    }
    // Every notification for this icon is answered with 0, including those the switch ignores,
    // such as mouse moves.
    return 0;
  }

  // No result handler is passed, so the module's answer is not awaited.
  void SendEvent(EncodableMap event) { channel_->InvokeMethod("onTrayEvent", std::move(event)); }

  engine::PluginRegistrar* registrar_;
  const UINT notify_message_;
  const UINT taskbar_created_message_;
  std::unique_ptr<engine::MethodChannel> channel_;
  int hook_ = 0;
  std::string id_;
  std::wstring tooltip_;
  IconOwner icon_;
  bool created_ = false;
  std::vector<TrayMenuItem> menu_;
  bool has_menu_ = false;
};

}  // namespace

void RegisterTrayPlugin(engine::PluginRegistrar* registrar) {
  // A null registrar registers nothing; otherwise the registrar takes ownership of the plug-in.
  if (registrar == nullptr) return;
  registrar->AddPlugin(std::make_unique<TrayPlugin>(registrar));
}

}  // namespace kelvaro::tray
