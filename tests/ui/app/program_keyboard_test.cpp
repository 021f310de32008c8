// The real program with the real module under Xvfb, used from the keyboard alone after the one
// click a person gives an empty spot of the window: a table with a row for each screen, the keys
// pressed and what must follow, with a screenshot of each step. The focus ring is found where the
// drawing changed: each Tab moves it to the next control in reading order, and the order wraps.
// On the first screen Tab reaches the language selector, both cards and the footer; Enter on the
// citizen card opens the sign-in window, where the keyboard links the profile against the
// loopback identity service, after which the main window has the keyboard back by itself, with
// nothing of the sign-in window left on the screen; Enter on "Ajustes" opens the settings page,
// where Tab reaches every control and Space toggles a profile switch; in the problem report Tab
// reaches "Enviar" once the form is filled, Enter sends it to the loopback mail service and the
// dialog is answered from the keyboard; keys pressed with Alt on "Desvincular" unlink nothing,
// and the certificate still signs; the deactivate-and-exit dialog opens on "Cancelar", is
// cancelled with Escape and with Enter, and confirmed with the keyboard. A sign-in closed with
// Alt+F4 or refused by the identity service gives the keyboard back as well. And at 125 % on a
// laptop's 1366x728 work area, a focused footer below the fold scrolls into view.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/cert_store_manager.h"
#include "core/encoding.h"
#include "core/secure_storage.h"
#include "linked_profile.h"
#include "program_keys.h"
#include "program_under_xvfb.h"
#include "registry_test_util.h"
#include "support/log_lines.h"
#include "support/loopback_service.h"
#include "support/process_windows.h"
#include "support/test_env.h"
#include "support/unix_script.h"

namespace kelvaro {
namespace {

using nlohmann::json;

constexpr char kIdentityAddress[] = "127.0.124.1";
constexpr char kMailAddress[] = "127.0.124.2";
// The mail service's credential at its start: Base64 of "kelvaro-mail-key:kelvaro-mail-secret".
constexpr char kMailCredential[] = "a2VsdmFyby1tYWlsLWtleTprZWx2YXJvLW1haWwtc2VjcmV0";
constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Veltra\\Kelvaro\\Settings";
constexpr wchar_t kProgramKey[] = L"Software\\Veltra\\Kelvaro";
constexpr wchar_t kSignInTitle[] = L"Kelvaro - Autentic";


// The installation's settings for the run, put back afterwards: the production hosts are the
// loopback identity service (the user interface works with the production environment), the
// OAuth client is the service's test client, and the problem report goes to the loopback mail
// service.
class InstallationSettings {
 public:
  void Set(const wchar_t* name, const std::string& value) {
    saved_.push_back(std::make_unique<test::SavedMachineValue>(kSettingsKey, name));
    ok_ &= test::WriteMachineText(kSettingsKey, name, Utf8ToWide(value));
  }
  bool ok() const { return ok_; }

 private:
  std::vector<std::unique_ptr<test::SavedMachineValue>> saved_;
  bool ok_ = true;
};

// Whatever a linking left in the vault and the "MY" store goes, before the run and after it, so
// that the first screen finds nothing linked and a failed run leaves nothing to other tests.
class ForgottenLinking {
 public:
  ForgottenLinking() { ui::test::ForgetEveryLinking(); }
  ~ForgottenLinking() { ui::test::ForgetEveryLinking(); }
};

// A first start: no preferences (the welcome banner shows), no language from the installer, no
// remembered window size. Put back to nothing when the guard goes.
class FirstStart {
 public:
  FirstStart() { Forget(); }
  ~FirstStart() { Forget(); }

 private:
  static void Forget() {
    std::error_code ignored;
    std::filesystem::remove(test::PreferencesFile(), ignored);
    RegDeleteTreeW(HKEY_CURRENT_USER, kProgramKey);
  }
};

// The environment the user interface stores at its start ("prod"): what the vault held before
// goes back afterwards, or nothing when it held none.
class SavedEnvironment {
 public:
  SavedEnvironment() : saved_(SecureStorage::GetToken("veltra_environment")) {}
  ~SavedEnvironment() {
    if (saved_) {
      SecureStorage::StoreToken("veltra_environment", *saved_);
    } else {
      SecureStorage::DeleteToken("veltra_environment");
    }
  }

 private:
  std::optional<std::string> saved_;
};

json Preferences() {
  const std::string text = test::ReadFileBytes(test::PreferencesFile().wstring());
  return json::parse(text, nullptr, false);
}

// A click on an empty spot of the page (its left margin, half way down: the top left corner of
// the screen is the notification area's), the one activation a person gives the window. The
// pointer stays there: the bare X display has no window manager, so its keyboard focus follows
// the pointer, and Wine gives what it gets to the window that has the focus.
void ClickEmptySpot(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  POINT spot{6, client.bottom / 2};
  ClientToScreen(window, &spot);
  test::RunUnix(L"Z:\\usr\\bin\\xdotool mousemove " + std::to_wstring(spot.x) + L" " + std::to_wstring(spot.y) +
                L" click 1");
}

// Rectangles of changed pixels that touch (within a few pixels) one another, merged: a focus ring
// that leaves one control and one that appears around another are two.
std::vector<RECT> ChangedParts(const test::Shot& a, const test::Shot& b) {
  constexpr int kCell = 6;
  std::vector<RECT> parts;
  if (a.width != b.width || a.height != b.height) return {RECT{0, 0, b.width, b.height}};
  const int columns = (a.width + kCell - 1) / kCell, rows = (a.height + kCell - 1) / kCell;
  std::vector<char> changed(static_cast<std::size_t>(columns) * rows, 0);
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * a.width + x;
      if (a.pixels[i] != b.pixels[i]) changed[static_cast<std::size_t>(y / kCell) * columns + x / kCell] = 1;
    }
  }
  std::vector<int> seen(changed.size(), 0);
  for (int start = 0; start < static_cast<int>(changed.size()); ++start) {
    if (!changed[start] || seen[start]) continue;
    RECT part{start % columns, start / columns, start % columns + 1, start / columns + 1};
    std::vector<int> stack{start};
    seen[start] = 1;
    while (!stack.empty()) {
      const int cell = stack.back();
      stack.pop_back();
      const int cx = cell % columns, cy = cell / columns;
      part.left = std::min<LONG>(part.left, cx);
      part.top = std::min<LONG>(part.top, cy);
      part.right = std::max<LONG>(part.right, cx + 1);
      part.bottom = std::max<LONG>(part.bottom, cy + 1);
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = cx + dx, ny = cy + dy;
          if (nx < 0 || ny < 0 || nx >= columns || ny >= rows) continue;
          const int next = ny * columns + nx;
          if (changed[next] && !seen[next]) {
            seen[next] = 1;
            stack.push_back(next);
          }
        }
      }
    }
    parts.push_back({part.left * kCell, part.top * kCell, std::min<LONG>(part.right * kCell, a.width),
                     std::min<LONG>(part.bottom * kCell, a.height)});
  }
  // A part inside another (the text typed inside a field whose border changed) belongs to it.
  std::vector<RECT> outer;
  for (const RECT& p : parts) {
    const bool inside = std::any_of(parts.begin(), parts.end(), [&](const RECT& q) {
      return &q != &p && q.left <= p.left && q.top <= p.top && q.right >= p.right && q.bottom >= p.bottom;
    });
    if (!inside) outer.push_back(p);
  }
  return outer;
}

bool Near(const RECT& a, const RECT& b, int slack = 8) {
  return std::abs(a.left - b.left) <= slack && std::abs(a.top - b.top) <= slack &&
         std::abs(a.right - b.right) <= slack && std::abs(a.bottom - b.bottom) <= slack;
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

long Area(const RECT& r) { return (r.right - r.left) * (r.bottom - r.top); }

// The run through the program: its windows, where the keys go, what the screen showed after the
// last step and where each named control's focus ring was.
struct Flow {
  std::unique_ptr<test::RunningProgram> program;
  std::unique_ptr<test::LoopbackService> identity;
  std::unique_ptr<test::LoopbackService> mail;
  HWND main = nullptr;
  HWND keys_to = nullptr;
  test::Shot last;
  std::optional<RECT> ring;  // where the focus ring is now
  std::map<std::string, RECT> rings;
  std::vector<std::string> order;  // the controls in the order Tab reached them on this screen
  // What the window showed before a list, a dialog or a page opened over it, and its rings.
  struct Seen {
    test::Shot shot;
    std::optional<RECT> ring;
    std::map<std::string, RECT> rings;
    std::vector<std::string> order;
  };
  std::map<std::string, Seen> remembered;
  test::LogCursor step_log;        // the log since the step's keys
  test::Shot screen_before;        // the whole screen before a sign-in window opened
  std::vector<RECT> shown_before;  // the windows shown on it then
  RECT sign_in_area{};             // where the last sign-in window seen was on the screen
};

using Check = std::function<std::string(Flow&)>;  // what must follow: "" when it did, else what happened

struct Step {
  std::wstring keys;  // xdotool key names, pressed one after the other
  std::wstring text;  // or text typed
  std::string follows;
  Check check;
  const wchar_t* screenshot;  // of the window the keys went to, after the step
};

struct Screen {
  const char* name;
  Check set_up;  // how the screen is reached before its keys, "" when it was
  std::vector<Step> steps;
};

// The window shows something new, settled; the parts that changed against the step before.
std::optional<std::vector<RECT>> NewDrawing(Flow& flow, unsigned timeout_ms = 10000) {
  auto now = test::ChangedAndSettled(flow.keys_to, flow.last, timeout_ms);
  if (!now) return std::nullopt;
  auto parts = ChangedParts(flow.last, *now);
  flow.last = std::move(*now);
  return parts;
}

// The focus ring moved from where it was onto `control`: of the changed parts, the one that is
// not the ring left behind. `again` when the control's ring was seen before: it must be there.
Check RingOn(const std::string& control, bool again = false) {
  return [control, again](Flow& flow) -> std::string {
    auto parts = NewDrawing(flow);
    if (!parts) return "the window showed no change";
    std::vector<RECT> fresh;
    for (const RECT& p : *parts) {
      if (flow.ring && Near(p, *flow.ring)) continue;
      fresh.push_back(p);
    }
    std::string seen;
    for (const RECT& p : *parts) seen += " " + test::Describe(p);
    if (fresh.size() != 1) return "the drawing changed in " + std::to_string(parts->size()) + " places:" + seen;
    const RECT r = fresh.front();
    if (Area(r) * 3 > flow.last.width * flow.last.height) return "the whole page changed: " + test::Describe(r);
    if (again) {
      const auto known = flow.rings.find(control);
      if (known == flow.rings.end()) return "no ring was seen on " + control + " before";
      if (!Near(r, known->second)) {
        return "the ring is at " + test::Describe(r) + ", not on " + control + " at " + test::Describe(known->second);
      }
    } else {
      for (const auto& [name, where] : flow.rings) {
        if (Near(r, where)) return "the ring is back on " + name + " at " + test::Describe(r);
      }
      flow.rings[control] = r;
      flow.order.push_back(control);
    }
    flow.ring = r;
    return "";
  };
}

// The focus ring, kept on `from` through what made the screen anew (the cards after a linking),
// went on to `to`: the drawing changed in two places, the ring that left `from`, earlier in
// reading order, and the one on `to`.
Check RingGoesOnFrom(const std::string& from, const std::string& to) {
  return [from, to](Flow& flow) -> std::string {
    auto parts = NewDrawing(flow);
    if (!parts) return "the window showed no change";
    std::string seen;
    for (const RECT& p : *parts) seen += " " + test::Describe(p);
    if (parts->size() != 2) return "the drawing changed in " + std::to_string(parts->size()) + " places:" + seen;
    RECT left = (*parts)[0], reached = (*parts)[1];
    const auto earlier = [](const RECT& a, const RECT& b) {
      return a.bottom <= b.top + 4 || (std::abs((a.top + a.bottom) / 2 - (b.top + b.bottom) / 2) < 12 && a.right <= b.left + 4);
    };
    if (earlier(reached, left)) std::swap(left, reached);
    if (!earlier(left, reached)) return "no ring left a control before the one it reached:" + seen;
    flow.rings[from] = left;
    flow.rings[to] = reached;
    flow.order.push_back(from);
    flow.order.push_back(to);
    flow.ring = reached;
    return "";
  };
}

// The controls Tab reached on this screen follow one another as a page is read: each below the
// one before, or beside it to its right on the same line.
Check InReadingOrder() {
  return [](Flow& flow) -> std::string {
    for (std::size_t i = 1; i < flow.order.size(); ++i) {
      const RECT a = flow.rings[flow.order[i - 1]], b = flow.rings[flow.order[i]];
      const bool below = b.top >= (a.top + a.bottom) / 2;
      const bool beside = std::abs((a.top + a.bottom) / 2 - (b.top + b.bottom) / 2) < 12 && b.left >= a.right - 4;
      if (!below && !beside) {
        return flow.order[i] + " " + test::Describe(b) + " comes after " + flow.order[i - 1] + " " + test::Describe(a);
      }
    }
    return "";
  };
}

// The ring is in the top part of the window (the banner's first line).
Check RingInTopPart() {
  return [](Flow& flow) -> std::string {
    if (flow.ring && flow.ring->bottom <= flow.last.height / 4) return "";
    return "the ring is at " + (flow.ring ? test::Describe(*flow.ring) : std::string("no place")) +
           ", not in the top part of the window";
  };
}

// A new page or a dialog covers what was shown: most of the window changed.
Check Covered(const std::string& what) {
  return [what](Flow& flow) -> std::string {
    auto parts = NewDrawing(flow, 20000);
    if (!parts) return "the window showed no change: no " + what;
    long changed = 0;
    for (const RECT& p : *parts) changed += Area(p);
    if (changed * 2 < flow.last.width * flow.last.height) return "only a part of the window changed: no " + what;
    return "";
  };
}

// The page as it is shown now is where the rings of its controls are found; nothing on it has
// the focus yet.
Check NewScreen() {
  return [](Flow& flow) -> std::string {
    flow.last = test::Settled(flow.keys_to);
    flow.rings.clear();
    flow.order.clear();
    flow.ring.reset();
    return "";
  };
}

// The window's drawing, once it holds still, is what the next step's change is seen against.
Check Settle() {
  return [](Flow& flow) -> std::string {
    flow.last = test::Settled(flow.keys_to);
    return "";
  };
}

Check All(std::vector<Check> checks) {
  return [checks](Flow& flow) -> std::string {
    for (const Check& c : checks) {
      if (std::string failed = c(flow); !failed.empty()) return failed;
    }
    return "";
  };
}

// The program's log has the line since the step's keys.
Check LogShows(const std::string& line, unsigned timeout_ms = 20000) {
  return [line, timeout_ms](Flow& flow) -> std::string {
    if (test::WaitUntil([&] { return flow.step_log.Contains(line); }, timeout_ms)) return "";
    const std::string text = flow.step_log.Text();
    return "the log has no \"" + line + "\"; since the keys:\n" + text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
  };
}

Check TitleIs(const std::wstring& title) {
  return [title](Flow& flow) -> std::string {
    if (test::WaitUntil([&] { return test::TitleOf(flow.main) == title; }, 10000)) return "";
    return "the main window's title is \"" + WideToUtf8(test::TitleOf(flow.main)) + "\"";
  };
}

Check PreferenceIs(const std::string& key, bool value) {
  return [key, value](Flow&) -> std::string {
    json prefs;
    if (test::WaitUntil([&] {
          prefs = Preferences();
          return prefs.is_object() && prefs.contains(key) && prefs[key] == value;
        }, 10000)) {
      return "";
    }
    return "the preferences hold " + (prefs.is_discarded() ? std::string("nothing readable") : prefs.dump());
  };
}

// A window titled so appears and takes the keyboard: the keys go to it from now on.
Check WindowAppears(const std::wstring& title) {
  return [title](Flow& flow) -> std::string {
    HWND window = nullptr;
    if (!test::WaitUntil([&] { return (window = test::WindowTitled(title)) != nullptr; }, 30000)) {
      return "no window titled \"" + WideToUtf8(title) + "...\" appeared";
    }
    flow.keys_to = window;
    GetWindowRect(window, &flow.sign_in_area);
    return "";
  };
}

BOOL CALLBACK AddVisibleWindowArea(HWND window, LPARAM areas) {
  RECT area{};
  if (IsWindowVisible(window) && GetWindowRect(window, &area)) reinterpret_cast<std::vector<RECT>*>(areas)->push_back(area);
  return TRUE;
}

std::vector<RECT> VisibleWindowAreas() {
  std::vector<RECT> areas;
  EnumWindows(&AddVisibleWindowArea, reinterpret_cast<LPARAM>(&areas));
  return areas;
}

// The whole screen as it is now and the windows on it, to tell later what a sign-in window left.
Check RememberScreen() {
  return [](Flow& flow) -> std::string {
    flow.screen_before = test::ShotOfClient(GetDesktopWindow());
    flow.shown_before = VisibleWindowAreas();
    return flow.screen_before.empty() ? "the screen could not be read" : "";
  };
}

// Where the sign-in window was, the screen shows again what it showed before the window opened
// (but where a window showed then or shows now, the main window among them): nothing of the
// sign-in window is left on the screen once it is gone. The display shows a window's going in a
// frame or two; an image left behind (seen for about two seconds when the main window was
// activated before the sign-in window was hidden) is not a window going.
Check NothingLeftOnTheScreen() {
  return [](Flow& flow) -> std::string {
    RECT area = flow.sign_in_area;
    // A sign-in window that ended hidden is kept, and tells where it was.
    if (HWND kept = test::FindProcessWindow(flow.program->id(), L"VeltraOAuthWindow", false)) GetWindowRect(kept, &area);
    if (flow.screen_before.empty() || test::IsEmptyArea(area)) return "nothing tells where the sign-in window was";
    POINT left_over{-1, -1};
    test::WaitUntil([&] {
      const test::Shot now = test::ShotOfClient(GetDesktopWindow());
      std::vector<RECT> shown = VisibleWindowAreas();
      shown.insert(shown.end(), flow.shown_before.begin(), flow.shown_before.end());
      left_over = {-1, -1};
      if (now.width != flow.screen_before.width || now.height != flow.screen_before.height) return false;
      for (int y = std::max<LONG>(area.top, 0); y < std::min<LONG>(area.bottom, now.height) && left_over.x < 0; ++y) {
        for (int x = std::max<LONG>(area.left, 0); x < std::min<LONG>(area.right, now.width); ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * now.width + x;
          if (now.pixels[i] == flow.screen_before.pixels[i]) continue;
          const POINT point{x, y};
          if (std::any_of(shown.begin(), shown.end(), [&](const RECT& r) { return PtInRect(&r, point) != FALSE; })) continue;
          left_over = point;
          break;
        }
      }
      return left_over.x < 0;
    }, 750);
    if (left_over.x < 0) return "";
    return "the sign-in window's image is left on the screen, at (" + std::to_string(left_over.x) + "," +
           std::to_string(left_over.y) + ")";
  };
}

// The login form is shown in the sign-in window: the service was asked for it and the window
// has drawn it.
Check LoginFormShown() {
  return [](Flow& flow) -> std::string {
    const bool asked = test::WaitUntil([&] {
      const auto records = flow.identity->Records();
      return std::any_of(records.begin(), records.end(), [](const json& r) {
        return r.value("path", "").starts_with("/trustedx-authserver/oauth/veltra?");
      });
    }, 30000);
    if (!asked) return "the identity service was never asked for the login form";
    flow.last = test::Settled(flow.keys_to);
    flow.ring.reset();
    return "";
  };
}

// The sign-in window went, and the main window took the activation back by itself: the next
// keys reach it with no click. The keys go to the main window from now on.
Check KeyboardBack() {
  return [](Flow& flow) -> std::string {
    if (!test::WaitUntil([&] { return test::WindowTitled(kSignInTitle) == nullptr; }, 30000)) {
      return "the sign-in window is still open";
    }
    flow.keys_to = flow.main;
    if (test::WaitUntil([&] { return GetForegroundWindow() == flow.main; }, 5000)) return "";
    HWND foreground = GetForegroundWindow();
    wchar_t name[128] = L"";
    if (foreground != nullptr) GetClassNameW(foreground, name, 128);
    return "the main window did not take the keyboard back: the foreground window is " +
           (foreground == nullptr ? std::string("none") : "of class " + WideToUtf8(name));
  };
}

// The linking finished: the certificate is installed and the home screen found it.
Check Linked() {
  return [](Flow& flow) -> std::string {
    if (!test::WaitUntil([] { return !CertStoreManager::ListInstalledCertificates().empty(); }, 30000)) {
      return "no certificate was installed";
    }
    if (!test::WaitUntil([&] { return flow.step_log.Contains("Found ciudadano certificate: "); }, 30000)) {
      return "the home screen did not find the linked certificate";
    }
    return "";
  };
}

// The problem report reached the mail service once, with what was typed into each field.
Check MailSent() {
  return [](Flow& flow) -> std::string {
    json messages;
    if (!test::WaitUntil([&] {
          const auto described = flow.mail->Configure(json::object());
          messages = described ? described->value("messages", json::array()) : json::array();
          return !messages.empty();
        }, 30000)) {
      return "no mail arrived";
    }
    if (messages.size() != 1) return std::to_string(messages.size()) + " mails arrived";
    const json message = messages[0]["Messages"][0];
    const std::string subject = message.value("Subject", ""), html = message.value("HTMLPart", "");
    if (subject.find("(Ane Etxeberria)") == std::string::npos) return "the subject is \"" + subject + "\"";
    for (const char* typed : {"ane@example.test", "No firma", "La firma falla desde el teclado"}) {
      if (html.find(typed) == std::string::npos) return std::string("the mail lacks \"") + typed + "\"";
    }
    return "";
  };
}

// What the window shows now, to come back to once what opens over it has closed.
Check Remember(const std::string& name) {
  return [name](Flow& flow) -> std::string {
    flow.remembered[name] = {flow.last, flow.ring, flow.rings, flow.order};
    return "";
  };
}

// The window shows again exactly what it showed when remembered: what opened went, nothing was
// changed by it, and the focus ring is where it was (the focus given back).
Check BackToRemembered(const std::string& name, unsigned timeout_ms = 10000) {
  return [name, timeout_ms](Flow& flow) -> std::string {
    const Flow::Seen& seen = flow.remembered[name];
    test::Shot now;
    const bool back = test::WaitUntil([&] {
      now = test::ShotOfClient(flow.keys_to);
      return now.width == seen.shot.width && now.height == seen.shot.height && now.pixels == seen.shot.pixels;
    }, timeout_ms);
    flow.last = now;
    if (!back) {
      std::string parts;
      for (const RECT& p : ChangedParts(seen.shot, now)) parts += " " + test::Describe(p);
      return "the window does not show again what it showed " + name + "; changed at" + parts;
    }
    flow.ring = seen.ring;
    flow.rings = seen.rings;
    flow.order = seen.order;
    return "";
  };
}

// Something opened over a part of the window (a drop-down's list), larger than the ring.
Check Opened(const std::string& what) {
  return [what](Flow& flow) -> std::string {
    auto parts = NewDrawing(flow);
    if (!parts) return "the window showed no change: no " + what;
    const long ring = flow.ring ? Area(*flow.ring) : 0;
    long largest = 0;
    for (const RECT& p : *parts) largest = std::max(largest, Area(p));
    if (largest <= ring) return "only the ring changed: no " + what;
    return "";
  };
}

// The ring moved between two controls of a dialog, centred over the page: every change lies
// in the window's middle.
Check RingMovedInsideTheDialog() {
  return [](Flow& flow) -> std::string {
    auto parts = NewDrawing(flow);
    if (!parts) return "the window showed no change";
    const RECT middle{flow.last.width / 8, flow.last.height / 4, flow.last.width * 7 / 8, flow.last.height * 3 / 4};
    for (const RECT& p : *parts) {
      if (!Inside(p, middle)) return "the drawing changed outside the dialog at " + test::Describe(p);
    }
    return parts->size() == 2 ? "" : "the drawing changed in " + std::to_string(parts->size()) + " places";
  };
}

Check ProgramEnds(DWORD expected_code) {
  return [expected_code](Flow& flow) -> std::string {
    if (WaitForSingleObject(flow.program->handle(), 30000) != WAIT_OBJECT_0) return "the program did not end";
    DWORD code = 99;
    GetExitCodeProcess(flow.program->handle(), &code);
    return code == expected_code ? "" : "the program ended with " + std::to_string(code);
  };
}

// The program still runs, and still does `for_ms` later (an exit under way has ended by then).
Check Running(DWORD for_ms = 0) {
  return [for_ms](Flow& flow) -> std::string {
    return WaitForSingleObject(flow.program->handle(), for_ms) == WAIT_TIMEOUT ? "" : "the program ended";
  };
}

// The keys unlinked nothing: the program was not asked to unlink (in the time a press takes to
// reach it) and the certificate is still installed.
Check NothingUnlinked() {
  return [](Flow& flow) -> std::string {
    if (test::WaitUntil([&] { return flow.step_log.Contains("called: desvincularCertificado"); }, 2000)) {
      return "the profile was unlinked: the program was asked for \"desvincularCertificado\"";
    }
    if (CertStoreManager::ListInstalledCertificates().empty()) return "the certificate is no longer installed";
    return "";
  };
}

// A Windows program signs a hash through "Veltra KSP" with the linked certificate and verifies
// the signature with the certificate's public key (the signer of scripts/run).
Check SignsThroughTheProvider() {
  return [](Flow&) -> std::string {
    const std::wstring command = L"\"" + test::WindowsPathOfUnix(KELVARO_SIGN_INSTALLED) + L"\" --provider \"" +
                                 test::WindowsPathOfUnix(KELVARO_KSP_DLL) + L"\" --bridge \"" +
                                 test::WindowsPathOfUnix(KELVARO_SIGN_BRIDGE_DLL) + L"\"";
    const int code = test::RunProcess(command, L"", 60000);
    return code == 0 ? "" : "no verified signature through \"Veltra KSP\" (the signer's exit code " +
                                std::to_string(code) + ")";
  };
}

// After the cards were made anew (a load after a sign-in), Tab puts the ring on a card: of the
// drawing's changes, one is a card's size (the ring that left the other card may be another).
Check RingOnACard() {
  return [](Flow& flow) -> std::string {
    auto parts = NewDrawing(flow);
    if (!parts) return "the window showed no change: the key reached nothing";
    std::string seen;
    for (const RECT& p : *parts) {
      const long width = p.right - p.left, height = p.bottom - p.top;
      if (width * 4 >= flow.last.width * 3 && height >= 60 && height * 3 <= flow.last.height) {
        flow.ring = p;
        return "";
      }
      seen += " " + test::Describe(p);
    }
    return "no ring on a card; the drawing changed at" + seen;
  };
}

Step Tab(const std::string& control, const wchar_t* shot = nullptr) {
  return {L"Tab", L"", "the focus ring on " + control, RingOn(control), shot};
}
Step TabBack(const std::string& control, const wchar_t* shot = nullptr) {
  return {L"shift+Tab", L"", "the focus ring back on " + control, RingOn(control, true), shot};
}
// Tab onto a control whose ring was seen before on this screen.
Step TabAgainIn(const std::string& control) {
  return {L"Tab", L"", "the focus ring on " + control, RingOn(control, true), nullptr};
}
Step TabAgain(const std::string& control, const wchar_t* shot = nullptr) {
  return {L"Tab", L"", "the focus ring back on " + control + " (the order wraps)", RingOn(control, true), shot};
}

// Runs the screens' rows in order; a row's failure ends the run (what follows stands on it).
void RunTable(Flow& flow, const std::vector<Screen>& screens) {
  for (const Screen& screen : screens) {
    SCOPED_TRACE(screen.name);
    flow.step_log = test::LogCursor();
    if (screen.set_up) {
      const std::string failed = screen.set_up(flow);
      ASSERT_EQ(failed, "") << "setting up " << screen.name;
    }
    int number = 0;
    for (const Step& step : screen.steps) {
      ++number;
      const std::string keys = WideToUtf8(step.keys.empty() ? L"type \"" + step.text + L"\"" : step.keys);
      SCOPED_TRACE("step " + std::to_string(number) + ": " + keys + " -> " + step.follows);
      flow.step_log = test::LogCursor();
      if (!step.keys.empty()) {
        ASSERT_TRUE(test::PressKeys(flow.keys_to, step.keys)) << "the keys were not pressed";
      } else if (!step.text.empty()) {
        ASSERT_TRUE(test::TypeKeys(flow.keys_to, step.text)) << "the text was not typed";
      }
      const std::string failed = step.check ? step.check(flow) : "";
      if (step.screenshot != nullptr) {
        EXPECT_TRUE(test::SaveShot(test::ShotOfClient(flow.keys_to), step.screenshot)) << "no screenshot";
      }
      ASSERT_EQ(failed, "") << "after " << keys << ", what must follow: " << step.follows;
    }
  }
}

// The loopback identity service (its login form) and mail service, and the installation's
// settings that name them.
void StartServices(Flow& flow, InstallationSettings& settings) {
  flow.identity = std::make_unique<test::LoopbackService>(test::ServiceOptions{
      .kind = "identity", .address = kIdentityAddress, .port = 443, .lifetime_seconds = 240});
  ASSERT_TRUE(flow.identity->Ready());
  ASSERT_TRUE(flow.identity->SetModes(json::array({{{"mode", "login_form"}}})));
  flow.mail = std::make_unique<test::LoopbackService>(
      test::ServiceOptions{.kind = "mail", .address = kMailAddress, .lifetime_seconds = 300});
  ASSERT_TRUE(flow.mail->Ready());
  settings.Set(L"CitizenHostProd", kIdentityAddress);
  settings.Set(L"ProfessionalHostProd", kIdentityAddress);
  settings.Set(L"OAuthClientIdQmx2026", "kelvtst");
  settings.Set(L"OAuthClientSecretQmx2026Prod", "test_secret_1");
  settings.Set(L"OAuthRedirectUri", "kelvaro-test://oauth/callback");
  settings.Set(L"MailServiceBaseUrl", flow.mail->BaseUrl());
  settings.Set(L"MailServiceCredential", kMailCredential);
  settings.Set(L"MailSenderAddress", "kelvaro@veltra.test");
  settings.Set(L"MailRecipientAddress1", "soporte1@veltra.test");
  settings.Set(L"MailRecipientAddress2", "soporte2@veltra.test");
  ASSERT_TRUE(settings.ok());
}

// The program started on its first screen, and the one click a person gives it.
Check StartedAndClicked() {
  return [](Flow& flow) -> std::string {
    const test::LogCursor log;
    flow.program = std::make_unique<test::RunningProgram>(KELVARO_PROGRAM);
    if (!flow.program->started()) return "the program did not start";
    if (!test::WaitUntil([&] {
          return (flow.main = test::FindProcessWindow(flow.program->id(), L"RUNNER_WIN32_WINDOW", true)) != nullptr;
        }, 60000)) {
      return "no main window";
    }
    // The first load asks for the banner's height.
    if (!test::WaitUntil([&] { return log.Contains("Section 550x680 -> applied"); }, 30000)) return "no first load";
    if (const std::string failed = TitleIs(L"Kelvaro")(flow); !failed.empty()) return failed;
    flow.keys_to = flow.main;
    test::Settled(flow.main);
    ClickEmptySpot(flow.main);
    if (!test::WaitUntil([&] { return GetForegroundWindow() == flow.main; }, 10000)) {
      return "the click did not activate the main window";
    }
    return NewScreen()(flow);
  };
}

TEST(ProgramKeyboard, EveryScreenIsUsedFromTheKeyboardAlone) {
  const FirstStart first_start;
  const ForgottenLinking forgotten;
  const SavedEnvironment environment;
  Flow flow;
  InstallationSettings settings;
  StartServices(flow, settings);
  if (HasFatalFailure()) return;

  const std::vector<Screen> screens = {
      {"first screen: the welcome banner, nothing linked",
       StartedAndClicked(),
       {
           {L"", L"", "nothing focused after the click", nullptr, L"program-keyboard-1-first-screen.png"},
           {L"Tab", L"", "the focus ring on the language selector, at the banner's top",
            All({RingOn("the language selector"), RingInTopPart()}), L"program-keyboard-1a-language-selector.png"},
           {L"", L"", "", Remember("before the list opened"), nullptr},
           {L"space", L"", "the language list open", Opened("language list"), L"program-keyboard-1b-language-list.png"},
           {L"Escape", L"", "the list closed, the language unchanged, the ring on the selector",
            All({BackToRemembered("before the list opened"), TitleIs(L"Kelvaro")}), nullptr},
           Tab("the citizen card", L"program-keyboard-1c-citizen-card.png"),
           Tab("the professional card"),
           Tab("\"Ajustes\"", L"program-keyboard-1d-settings-button.png"),
           Tab("\"Desactivar y salir\""),
           {L"", L"", "the controls in reading order", InReadingOrder(), nullptr},
           TabAgain("the language selector"),
           TabBack("\"Desactivar y salir\""),
           TabBack("\"Ajustes\""),
           TabBack("the professional card"),
           TabBack("the citizen card"),
           {L"", L"", "", RememberScreen(), nullptr},
           {L"Return", L"", "the sign-in window opens",
            All({LogShows("Method called: vincularCertificadoCiudadano"), WindowAppears(kSignInTitle), LoginFormShown()}),
            L"program-keyboard-2-sign-in.png"},
       }},
      {"sign-in window: the login form of the identity service",
       nullptr,
       {
           {L"Tab", L"", "the user name field focused", nullptr, nullptr},
           {L"", L"12345678Z", "the name typed", nullptr, nullptr},
           {L"Tab", L"", "the password field focused", nullptr, nullptr},
           {L"", L"kelvaro", "the password typed", [](Flow& flow) {
              flow.last = test::Settled(flow.keys_to);
              return std::string();
            }, L"program-keyboard-2a-sign-in-filled.png"},
           {L"Return", L"", "the profile linked: the window gone, the certificate installed, the card active",
            All({KeyboardBack(), NothingLeftOnTheScreen(), Linked(), NewScreen()}), nullptr},
       }},
      {"first screen: the citizen profile linked",
       nullptr,
       {
           {L"", L"", "the home screen with the active session, the focus ring on the citizen card's power button",
            nullptr, L"program-keyboard-3-linked.png"},
           {L"Tab", L"", "the focus ring goes on from the citizen card's power button to the professional card",
            RingGoesOnFrom("the citizen card's power button", "the professional card"),
            L"program-keyboard-3a-professional-card.png"},
           Tab("\"Ajustes\""),
           Tab("\"Desactivar y salir\""),
           {L"", L"", "the controls in reading order", InReadingOrder(), nullptr},
           TabBack("\"Ajustes\""),
           {L"Return", L"", "the settings page opens",
            All({LogShows("Method called: setWindowSize"), Covered("settings page"), NewScreen()}),
            L"program-keyboard-4-settings.png"},
       }},
      {"settings page, the citizen linked",
       nullptr,
       {
           Tab("\"Volver\"", L"program-keyboard-4a-back.png"),
           Tab("the citizen switch"),
           Tab("the professional switch", L"program-keyboard-4b-professional-switch.png"),
           Tab("\"Desvincular\""),
           Tab("the language selector"),
           Tab("\"Informar de un problema\"", L"program-keyboard-4c-report-row.png"),
           Tab("\"Desactivar y salir\""),
           {L"", L"", "the controls in reading order", InReadingOrder(), nullptr},
           TabAgain("\"Volver\""),
           TabBack("\"Desactivar y salir\""),
           TabBack("\"Informar de un problema\""),
           TabBack("the language selector"),
           TabBack("\"Desvincular\""),
           TabBack("the professional switch"),
           {L"space", L"", "the professional switch off, stored",
            All({PreferenceIs("perfil_profesional_activo", false),
                 [](Flow& flow) { return NewDrawing(flow) ? "" : std::string("the switch did not change"); }}),
            L"program-keyboard-4d-professional-off.png"},
           TabBack("the citizen switch"),
           {L"", L"", "", Remember("before the refused change"), nullptr},
           {L"space", L"", "a notice: the last profile shown cannot be turned off",
            [](Flow& flow) { return NewDrawing(flow) ? "" : std::string("no notice was shown"); },
            L"program-keyboard-4e-refused.png"},
           {L"", L"", "the notice gone, the citizen switch still on, the ring on it",
            BackToRemembered("before the refused change", 15000), nullptr},
           TabAgainIn("the professional switch"),
           {L"space", L"", "the professional switch on again, stored",
            All({PreferenceIs("perfil_profesional_activo", true),
                 [](Flow& flow) { return NewDrawing(flow) ? "" : std::string("the switch did not change"); }}),
            nullptr},
           TabAgainIn("\"Desvincular\""),
           TabAgainIn("the language selector"),
           {L"alt+Down", L"", "the language list open", Opened("language list"), nullptr},
           {L"Down", L"", "the highlight on \"Euskera\"",
            [](Flow& flow) { return NewDrawing(flow) ? "" : std::string("the highlight did not move"); },
            L"program-keyboard-4f-language-highlight.png"},
           // The page is made anew in the language chosen, and the focus stays on its selector.
           {L"Return", L"", "Basque chosen: the window's title in Basque, the ring on the Basque page's selector",
            All({LogShows("Method called: setLocale"), TitleIs(L"Kelvarua"), Settle()}),
            L"program-keyboard-4g-basque.png"},
           {L"space", L"", "the list of the Basque page's selector open", Opened("language list"), nullptr},
           {L"Up", L"", "the highlight on \"Español\"", nullptr, nullptr},
           {L"Return", L"", "Spanish chosen again",
            All({LogShows("Method called: setLocale"), TitleIs(L"Kelvaro"), Settle(),
                 [](Flow& flow) {
                   flow.ring.reset();
                   return std::string();
                 }}),
            L"program-keyboard-4i-spanish-again.png"},
           {L"Tab", L"", "the focus ring goes on from the selector to \"Informar de un problema\"",
            RingGoesOnFrom("the language selector", "\"Informar de un problema\""), nullptr},
           {L"", L"", "", Remember("before the problem report opened"), nullptr},
           {L"Return", L"", "the problem report opens", All({Covered("problem report"), NewScreen()}),
            L"program-keyboard-5-report.png"},
       }},
      {"problem report",
       nullptr,
       {
           Tab("\"Volver\""),
           Tab("the name field"),
           Tab("the e-mail field"),
           Tab("the summary field"),
           Tab("the description field", L"program-keyboard-5a-description.png"),
           {L"", L"", "the controls in reading order", InReadingOrder(), nullptr},
           // "Enviar" is disabled while the form is incomplete: Tab passes it by.
           TabAgain("\"Volver\""),
           TabBack("the description field"),
           TabBack("the summary field"),
           TabBack("the e-mail field"),
           TabBack("the name field"),
           {L"", L"Ane Etxeberria", "the name typed", nullptr, nullptr},
           {L"Tab", L"", "", nullptr, nullptr},
           {L"", L"ane@example.test", "the address typed", nullptr, nullptr},
           {L"Tab", L"", "", nullptr, nullptr},
           {L"", L"No firma", "the summary typed", nullptr, nullptr},
           {L"Tab", L"", "", nullptr, nullptr},
           {L"", L"La firma falla desde el teclado", "the description typed",
            [](Flow& flow) {
              flow.last = test::Settled(flow.keys_to);
              flow.ring.reset();
              return std::string();
            },
            nullptr},
           {L"Tab", L"", "the focus on \"Enviar\", enabled now",
            [](Flow& flow) { return NewDrawing(flow) ? "" : std::string("the window showed no change"); },
            L"program-keyboard-5b-send.png"},
           {L"Return", L"", "the report sent to the mail service, the success dialog shown",
            All({MailSent(), Covered("success dialog")}), L"program-keyboard-5c-sent.png"},
           {L"Return", L"", "the dialog answered: it and the report page gone, the settings page with the focus "
                            "back on \"Informar de un problema\"",
            BackToRemembered("before the problem report opened"), L"program-keyboard-5d-answered.png"},
       }},
      {"settings page: keys pressed with Alt on \"Desvincular\" press nothing",
       nullptr,
       {
           TabBack("the language selector"),
           TabBack("\"Desvincular\""),
           {L"", L"", "", Remember("before the keys with Alt"), nullptr},
           {L"alt+space", L"", "the window's menu, nothing unlinked", NothingUnlinked(),
            L"program-keyboard-5e-alt-space.png"},
           {L"Escape", L"", "the menu closed: the page as it was, the ring on \"Desvincular\"",
            All({BackToRemembered("before the keys with Alt"), NothingUnlinked()}), nullptr},
           {L"alt+Return", L"", "nothing pressed: the page as it was, nothing unlinked",
            All({NothingUnlinked(), BackToRemembered("before the keys with Alt")}), nullptr},
           {L"", L"", "the certificate still signs through \"Veltra KSP\"", SignsThroughTheProvider(), nullptr},
           TabAgainIn("the language selector"),
           TabAgainIn("\"Informar de un problema\""),
       }},
      {"the deactivate-and-exit dialog, opened and answered from the keyboard",
       nullptr,
       {
           TabAgainIn("\"Desactivar y salir\""),
           {L"", L"", "", Remember("before the dialog opened"), nullptr},
           {L"Return", L"", "the confirmation dialog, on \"Cancelar\"",
            All({Covered("confirmation dialog"), Remember("as the dialog opened")}), L"program-keyboard-6a-dialog.png"},
           {L"Escape", L"", "cancelled: the dialog gone, the focus back on the row, the program running",
            All({BackToRemembered("before the dialog opened"), Running()}), nullptr},
           {L"Return", L"", "the dialog again, from the row that got the focus back, on \"Cancelar\" as it opened before",
            BackToRemembered("as the dialog opened"), L"program-keyboard-6b-dialog-cancel-focused.png"},
           {L"Return", L"", "Enter on the button the dialog opened on: cancelled, the program running, the page as it was",
            All({Running(3000), BackToRemembered("before the dialog opened")}), nullptr},
           {L"Return", L"", "the dialog again", BackToRemembered("as the dialog opened"), nullptr},
           {L"Tab", L"", "the ring on \"Desactivar y salir\": it moved inside the dialog", RingMovedInsideTheDialog(),
            L"program-keyboard-6c-dialog-exit-focused.png"},
           {L"Tab", L"", "the ring back on \"Cancelar\": Tab stays in the dialog", BackToRemembered("as the dialog opened"),
            nullptr},
           {L"Tab", L"", "the ring on \"Desactivar y salir\" again", RingMovedInsideTheDialog(), nullptr},
           {L"Return", L"", "confirmed: the program ends with exit code 0", ProgramEnds(0), nullptr},
       }},
  };
  RunTable(flow, screens);
}

// A sign-in that ends without a linking gives the keyboard back too: the person closes the
// sign-in window with Alt+F4, or the identity service refuses the sign-in at once; each time the
// main window has the keyboard with no click, and Tab reaches the cards, whether or not the load
// that follows each attempt made them anew.
TEST(ProgramKeyboard, AfterAClosedOrRefusedSignInTabReachesTheCards) {
  const FirstStart first_start;
  const ForgottenLinking forgotten;
  const SavedEnvironment environment;
  Flow flow;
  InstallationSettings settings;
  StartServices(flow, settings);
  if (HasFatalFailure()) return;
  const std::vector<Screen> screens = {
      {"first screen: the sign-in window closed with Alt+F4",
       StartedAndClicked(),
       {
           Tab("the language selector"),
           Tab("the citizen card"),
           {L"", L"", "", RememberScreen(), nullptr},
           {L"Return", L"", "the sign-in window opens",
            All({LogShows("Method called: vincularCertificadoCiudadano"), WindowAppears(kSignInTitle), LoginFormShown()}),
            nullptr},
           {L"alt+F4", L"", "the sign-in window closed, the main window has the keyboard back",
            All({KeyboardBack(), NothingLeftOnTheScreen(), LogShows("Sign-in window closed before the redirect"),
                 Settle()}),
            L"program-keyboard-8a-sign-in-closed.png"},
           {L"Tab", L"", "the ring on a card", RingOnACard(), L"program-keyboard-8b-after-closed-sign-in.png"},
       }},
      {"first screen: the identity service refuses the sign-in",
       [](Flow& flow) -> std::string {
         if (!flow.identity->SetModes(json::array({{{"mode", "deny"}}}))) return "the service took no mode";
         return RememberScreen()(flow);
       },
       {
           {L"Return", L"", "a sign-in opens and the service refuses it at once, the main window has the keyboard back",
            All({LogShows("vincularCertificado"), LogShows("Failed to extract authorization code from redirect"),
                 KeyboardBack(), NothingLeftOnTheScreen(), Settle()}),
            L"program-keyboard-8c-sign-in-refused.png"},
           {L"Tab", L"", "the ring on a card", RingOnACard(), L"program-keyboard-8d-after-refused-sign-in.png"},
       }},
  };
  RunTable(flow, screens);
}

// On a 1366x768 laptop at 125 %: the work area is 1366x728 (the task bar takes the rest), and
// the first screen with its banner (550 by 680, 850 pixels high at 125 %) is made as high as the
// work area allows. The row runs in a child on an X screen of that size, in a prefix of its own
// whose DPI is 120, and writes what it saw: the client's height, whether the page had scrolled
// when Tab reached the footer, the footer's two rings, and whether Enter on "Ajustes" then opened
// the settings page.
TEST(ProgramKeyboard, At125PercentOnALaptopATabbedFooterBelowTheFoldScrollsIntoView) {
  const std::string data = test::EnvVar("KELVARO_TEST_DATA");
  ASSERT_FALSE(data.empty());
  const std::string stem = data + "/program-keyboard-laptop";
  const std::wstring result = test::WindowsPathOfUnix(stem + ".txt");
  DeleteFileW(result.c_str());
  const std::string prefix = data + "/wineprefix-keyboard-laptop";
  const std::wstring arguments = Utf8ToWide("1366x728 " + prefix + " " + stem + ".done ") + L"\"" + test::SelfPath() +
                                 L"\" --gtest_also_run_disabled_tests --gtest_filter=ProgramKeyboardOnALaptop.DISABLED_Child";
  // The first run makes the prefix, which takes a while on a loaded machine.
  const auto exit_code = test::RunScriptUntilDone("tests/host/run-on-screen", arguments, stem + ".done",
                                                  L"KELVARO_KEYBOARD_RESULT=" + result, prefix + ".log", 280000);
  ASSERT_TRUE(exit_code.has_value());
  std::vector<long> n;
  {
    std::ifstream in(WideToUtf8(result));
    for (long v = 0; in >> v;) n.push_back(v);
  }
  DeleteFileW(result.c_str());
  ASSERT_EQ(n.size(), 12u) << "the child (exit code " << *exit_code << ") wrote " << n.size() << " numbers; see "
                           << prefix << ".log";
  const long width = n[0], height = n[1];
  // The window is the work area's height less the program's margin: 688, less its frame.
  EXPECT_LT(height, 850) << "the page fits the window: nothing is below the fold";
  EXPECT_EQ(n[2], 1) << "the page did not scroll when Tab reached the footer";
  const RECT settings{n[3], n[4], n[5], n[6]}, exit{n[7], n[8], n[9], n[10]};
  const RECT client{0, 0, width, height};
  EXPECT_FALSE(test::IsEmptyArea(settings)) << "no ring left \"Ajustes\"";
  EXPECT_FALSE(test::IsEmptyArea(exit)) << "no ring came to \"Desactivar y salir\"";
  EXPECT_TRUE(Inside(settings, client)) << "\"Ajustes\" " << test::Describe(settings) << " in " << test::Describe(client);
  EXPECT_TRUE(Inside(exit, client)) << "\"Desactivar y salir\" " << test::Describe(exit) << " in "
                                    << test::Describe(client);
  EXPECT_EQ(n[11], 1) << "Enter on the focused \"Ajustes\" did not open the settings page";
  EXPECT_EQ(*exit_code, 0) << "see " << prefix << ".log";
}

TEST(ProgramKeyboardOnALaptop, DISABLED_Child) {
  const std::string result = test::EnvVar("KELVARO_KEYBOARD_RESULT");
  ASSERT_FALSE(result.empty());
  // This prefix is the child's own: its DPI, read by the program when it starts, is 125 %.
  const DWORD dpi = 120;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi, sizeof dpi),
            ERROR_SUCCESS);
  // Rectangles in the screen's pixels.
  SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const FirstStart first_start;
  std::ofstream out(result);
  Flow flow;
  const test::LogCursor log;
  flow.program = std::make_unique<test::RunningProgram>(KELVARO_PROGRAM);
  ASSERT_TRUE(flow.program->started());
  ASSERT_TRUE(test::WaitUntil([&] {
    return (flow.main = test::FindProcessWindow(flow.program->id(), L"RUNNER_WIN32_WINDOW", true)) != nullptr;
  }, 90000));
  ASSERT_TRUE(test::WaitUntil([&] { return log.Contains("Section 550x680 -> applied"); }, 60000)) << log.Text();
  flow.keys_to = flow.main;
  test::Settled(flow.main);
  ClickEmptySpot(flow.main);
  ASSERT_TRUE(test::WaitUntil([&] { return GetForegroundWindow() == flow.main; }, 10000));
  const test::Shot start = test::Settled(flow.main);
  EXPECT_TRUE(test::SaveShot(start, L"program-keyboard-7-laptop-125.png"));
  out << start.width << " " << start.height << "\n";
  // The selector, both cards, then "Ajustes" below the fold.
  ASSERT_TRUE(test::PressKeys(flow.main, L"Tab Tab Tab Tab"));
  flow.last = start;
  auto at_settings = test::ChangedAndSettled(flow.main, start);
  ASSERT_TRUE(at_settings.has_value());
  EXPECT_TRUE(test::SaveShot(*at_settings, L"program-keyboard-7a-laptop-125-settings-focused.png"));
  // The banner at the top moved up with the page.
  bool scrolled = false;
  for (const RECT& part : ChangedParts(start, *at_settings)) scrolled |= part.top < 40;
  out << (scrolled ? 1 : 0) << "\n";
  // Tab to its neighbour on the footer's line: the ring that goes and the one that comes.
  ASSERT_TRUE(test::PressKeys(flow.main, L"Tab"));
  auto at_exit = test::ChangedAndSettled(flow.main, *at_settings);
  ASSERT_TRUE(at_exit.has_value());
  EXPECT_TRUE(test::SaveShot(*at_exit, L"program-keyboard-7b-laptop-125-exit-focused.png"));
  std::vector<RECT> rings = ChangedParts(*at_settings, *at_exit);
  std::sort(rings.begin(), rings.end(), [](const RECT& a, const RECT& b) { return a.left < b.left; });
  const RECT none{0, 0, 0, 0};
  const RECT left = rings.size() == 2 ? rings[0] : none, right = rings.size() == 2 ? rings[1] : none;
  out << left.left << " " << left.top << " " << left.right << " " << left.bottom << "\n";
  out << right.left << " " << right.top << " " << right.right << " " << right.bottom << "\n";
  const test::LogCursor opened;
  ASSERT_TRUE(test::PressKeys(flow.main, L"shift+Tab Return"));
  out << (test::WaitUntil([&] { return opened.Contains("Method called: setWindowSize"); }, 20000) ? 1 : 0) << "\n";
  test::SaveShot(test::Settled(flow.main), L"program-keyboard-7c-laptop-125-settings.png");
}

}  // namespace
}  // namespace kelvaro
