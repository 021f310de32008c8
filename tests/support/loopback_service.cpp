/*
 * Runs a Python loopback service as a child process for a test and talks to it over WinHTTP. The
 * constructor builds a serve.py command line, starts it and polls for a ready file whose JSON
 * names the port. port_ stays 0 on any failure, and Ready and every request path check it. Request
 * sends one direct request, and Control wraps it for the "/_control/" endpoints behind SetModes,
 * Configure, Records, ClearRecords and Stop. Stop asks the service to quit and waits for its ready
 * file to vanish.
 */
#include "support/loopback_service.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>

#include "core/encoding.h"
#include "core/winhttp_handle.h"
#include "support/test_env.h"

namespace kelvaro::test {
namespace {

// Numbers ready files so several services in one process, even on one address, get distinct names.
std::atomic<int> g_counter{0};

std::string QuoteArgument(const std::string& text) { return "\"" + text + "\""; }

// Polls every 20 ms until the file's presence equals `present`; returns false once timeout_ms has
// passed.
bool WaitFor(const std::wstring& path, bool present, DWORD timeout_ms) {
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (FileExists(path) != present) {
    if (GetTickCount64() > end) return false;
    Sleep(20);
  }
  return true;
}

}  // namespace

std::wstring LoopbackService::WindowsPath(const std::string& unix_path) { return WindowsPathOfUnix(unix_path); }

LoopbackService::LoopbackService(ServiceOptions options) : options_(std::move(options)) {
  const std::string data = EnvVar("KELVARO_TEST_DATA");
  const std::string source = EnvVar("KELVARO_SOURCE_DIR");
  // Without both variables nothing starts and port_ stays 0, so Ready reports false.
  if (data.empty() || source.empty()) return;
  // Port 0 is exempt. A fixed port is refused when its lifetime exceeds what another run waits
  // for.
  if (options_.port != 0 && options_.lifetime_seconds > kLongestFixedPortLifetimeSeconds) {
    ADD_FAILURE() << "a service on the fixed port " << options_.port << " lives at most "
                  << kLongestFixedPortLifetimeSeconds << " s, the longest another run waits for it";
    return;
  }
  CreateDirectoryW(WindowsPath(data + "/services").c_str(), nullptr);
  ready_file_ = data + "/services/ready-" + options_.address + "-" +
                std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++g_counter) + ".json";
  // A leftover file of this name would otherwise be read as readiness before the new service
  // starts.
  DeleteFileW(WindowsPath(ready_file_).c_str());

  // The interpreter is named by the Windows form of /usr/bin/python3, as WindowsPath writes Unix
  // paths.
  std::string command = "Z:\\usr\\bin\\python3 " +
                        QuoteArgument(source + "/tests/fixtures/services/serve.py") + " " +
                        options_.kind + " --address " + options_.address + " --port " +
                        std::to_string(options_.port) + " --ready-file " +
                        QuoteArgument(ready_file_) + " --lifetime " +
                        std::to_string(options_.lifetime_seconds) + " --pki " +
                        QuoteArgument(data + "/pki");
  if (options_.plain_http) command += " --plain";
  for (const auto& argument : options_.extra_arguments) command += " " + QuoteArgument(argument);

  std::wstring line = Utf8ToWide(command);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Under Wine a Unix program gives no waitable handle: the ready file says when it listens.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    return;
  }
  // The handles are never waited on, so both are closed at once.
  if (process.hThread) CloseHandle(process.hThread);
  if (process.hProcess) CloseHandle(process.hProcess);
  // A service that never gets ready leaves port_ at 0.
  if (!WaitUntilReady()) return;
  // The file is renamed into place whole, so one read gives the complete text.
  try {
    const auto ready = nlohmann::json::parse(ReadFileBytes(WindowsPath(ready_file_)));
    port_ = ready.at("port").get<std::uint16_t>();
  } catch (const std::exception&) {
    // A ready file that cannot be parsed or lacks "port" also leaves the service not ready.
    port_ = 0;
  }
}

LoopbackService::~LoopbackService() { Stop(); }

bool LoopbackService::WaitUntilReady() const {
  // Generous: a loaded machine starting many services at once can take a while per Python start.
  // A service whose fixed address another run of the suite holds says so while it waits for it,
  // and that wait is added.
  const std::wstring ready = WindowsPath(ready_file_);
  const std::wstring waiting = WindowsPath(ready_file_ + ".waiting");
  const ULONGLONG start = GetTickCount64();
  ULONGLONG end = start + 60000;
  while (!FileExists(ready)) {
    // While ".waiting" exists, the deadline becomes the smaller of start plus 420 s and now plus
    // 60 s. A wait seen at 10 s moves the end to 70 s; at 400 s the end is capped at 420 s. The
    // end keeps its last value after the file goes.
    if (FileExists(waiting)) end = std::min(start + kLongestFixedPortWaitSeconds * 1000ULL, GetTickCount64() + 60000);
    if (GetTickCount64() > end) return false;
    Sleep(20);
  }
  return true;
}

std::string LoopbackService::BaseUrl() const {
  // Only identity, reporting and mail use TLS, and plain_http turns it off for them; every other
  // kind is plain HTTP.
  const bool secure = (options_.kind == "identity" || options_.kind == "reporting" ||
                       options_.kind == "mail") &&
                      !options_.plain_http;
  return std::string(secure ? "https://" : "http://") + options_.address + ":" +
         std::to_string(port_);
}

ServiceAnswer LoopbackService::Request(const std::string& verb, const std::string& target,
                                       const std::string& body, const std::string& content_type) {
  ServiceAnswer answer;
  // An unready service gives received false without any network attempt.
  if (port_ == 0) return answer;
  // Straight to the service, whatever proxy the user's settings name.
  UniqueInternet session(WinHttpOpen(L"Kelvaro test control", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return answer;
  // Resolve, connect, send and receive are each bounded to 10 s.
  WinHttpSetTimeouts(session.get(), 10000, 10000, 10000, 10000);
  UniqueInternet connection(
      WinHttpConnect(session.get(), Utf8ToWide(options_.address).c_str(), port_, 0));
  if (!connection) return answer;
  // The scheme comes from BaseUrl, so requests and published URLs always agree.
  const bool secure = BaseUrl().rfind("https://", 0) == 0;
  UniqueInternet request(WinHttpOpenRequest(connection.get(), Utf8ToWide(verb).c_str(),
                                            Utf8ToWide(target).c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return answer;
  DWORD timeout = 10000;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &timeout, sizeof timeout);
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  // With redirects off, a test sees the 3xx status and its Location itself.
  WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
  const std::wstring headers = L"Content-Type: " + Utf8ToWide(content_type) + L"\r\n";
  // Copied because WinHttpSendRequest takes a non-const buffer.
  std::string text = body;
  // A header length of -1 means null-terminated headers. The total length equals the body size, so
  // the whole body goes in this call.
  if (!WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(-1L),
                          text.empty() ? WINHTTP_NO_REQUEST_DATA : text.data(),
                          static_cast<DWORD>(text.size()), static_cast<DWORD>(text.size()), 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return answer;
  }
  // A response of any status counts as received.
  answer.received = true;
  DWORD size = sizeof answer.status;
  DWORD status = 0;
  WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  answer.status = status;
  const auto header = [&](DWORD which) {
    wchar_t value[4096] = {};
    // The length is in bytes, so 4095 wide characters fit. An absent header, or one too long for
    // the buffer, gives an empty string.
    DWORD length = sizeof value;
    return WinHttpQueryHeaders(request.get(), which, WINHTTP_HEADER_NAME_BY_INDEX, value, &length,
                               WINHTTP_NO_HEADER_INDEX)
               ? WideToUtf8(value)
               : std::string();
  };
  answer.location = header(WINHTTP_QUERY_LOCATION);
  answer.set_cookie = header(WINHTTP_QUERY_SET_COOKIE);
  for (;;) {
    DWORD available = 0;
    // Reading stops at the body's end or on any error, keeping what arrived.
    if (!WinHttpQueryDataAvailable(request.get(), &available) || available == 0) break;
    std::string chunk(available, '\0');
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), chunk.data(), available, &read) || read == 0) break;
    answer.body.append(chunk.data(), read);
  }
  return answer;
}

std::optional<nlohmann::json> LoopbackService::Control(const std::string& verb,
                                                       const std::string& what,
                                                       const nlohmann::json& body) {
  const ServiceAnswer answer =
      Request(verb, "/_control/" + what, body.is_null() ? std::string() : body.dump());
  // Non-200 answers and bodies that are not JSON both give nullopt.
  if (!answer.received || answer.status != 200) return std::nullopt;
  try {
    return nlohmann::json::parse(answer.body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool LoopbackService::SetModes(const nlohmann::json& modes) {
  return Control("POST", "modes", modes).has_value();
}

std::optional<nlohmann::json> LoopbackService::Configure(const nlohmann::json& config) {
  return Control("POST", "config", config);
}

nlohmann::json LoopbackService::Records() {
  auto records = Control("GET", "records");
  // Only an array counts: an object or null answer fails the test like no answer.
  if (records && records->is_array()) return *records;
  // No requests recorded and records that could not be read must never look alike.
  ADD_FAILURE() << "The records of the " << options_.kind << " service at " << options_.address << ":" << port_
                << " could not be read";
  return nlohmann::json::array();
}

bool LoopbackService::ClearRecords() { return Control("POST", "records/clear").has_value(); }

void LoopbackService::Stop() {
  // Does nothing when the service never got ready or was already stopped, so the destructor after
  // an explicit Stop sends nothing.
  if (port_ == 0) return;
  Control("POST", "stop");
  // The ready file vanishing is taken as the stop; after 5 s port_ is cleared anyway.
  WaitFor(WindowsPath(ready_file_), false, 5000);
  port_ = 0;
}

std::string RecordedHeader(const nlohmann::json& record, const std::string& name) {
  if (!record.contains("headers")) return {};
  // Each header is a [name, value] pair, and the first name matching without case wins.
  for (const auto& header : record["headers"]) {
    const auto key = header.at(0).get<std::string>();
    if (_stricmp(key.c_str(), name.c_str()) == 0) return header.at(1).get<std::string>();
  }
  return {};
}

}  // namespace kelvaro::test
