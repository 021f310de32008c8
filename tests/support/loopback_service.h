#pragma once
// A loopback test service (tests/fixtures/services/serve.py) run by a test: started with
// CreateProcessW on /usr/bin/python3, ready once its ready file names its port, configured and
// read through its control endpoints over WinHTTP, and stopped by a control request when the
// object goes (it also stops by itself after its lifetime).
//
//   LoopbackService service({.kind = "identity", .address = "127.0.4.1"});
//   ASSERT_TRUE(service.Ready());
//   service.SetModes(nlohmann::json::array({{{"mode", "respond"}, {"status", 401}}}));
//   ... VeltraApiClient client(service.BaseUrl(), kDefaultToken) ...
//   auto records = service.Records();   // [{"method","path","target","headers","body",...}]

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvaro::test {

// The longest lifetime a service with a fixed port may have: another run of the suite on this
// machine waits for that port as long as it lives (kelvaro_services/address_lock.py, LONGEST_LIFETIME).
inline constexpr int kLongestFixedPortLifetimeSeconds = 300;
// The longest a service waits for a fixed port: that lifetime and the holder's set-up and stop
// (serve.py --address-wait), then its own start. A test that starts one has the time for it
// (tests/CMakeLists.txt, FIXED_PORTS).
inline constexpr int kLongestFixedPortWaitSeconds = kLongestFixedPortLifetimeSeconds + 60 + 60;

struct ServiceOptions {
  std::string kind = "identity";  // "identity", "reporting", "mail" (HTTPS), "proxy" or "pac" (plain HTTP)
  std::string address;            // one loopback address of the test executable's block
  std::uint16_t port = 0;         // 0: a free port, read from the ready file
  int lifetime_seconds = 60;      // with a fixed port at most kLongestFixedPortLifetimeSeconds
  bool plain_http = false;        // the identity service over plain HTTP
  std::vector<std::string> extra_arguments = {};
};

// What the service answered to one request.
struct ServiceAnswer {
  bool received = false;  // false when no HTTP answer came
  unsigned long status = 0;
  std::string location;    // the "Location" header (redirects are not followed)
  std::string set_cookie;  // the first "Set-Cookie" header
  std::string body;
};

// The bearer token of the identity service's default user.
inline constexpr char kDefaultToken[] = "kelvaro-test-token";

class LoopbackService {
 public:
  // Starts the service and waits (at most 60 s, and as long as the service waits for a fixed
  // address that another run of the suite on this machine holds, up to
  // kLongestFixedPortWaitSeconds in all) until it answers.
  explicit LoopbackService(ServiceOptions options);
  ~LoopbackService();
  LoopbackService(const LoopbackService&) = delete;
  LoopbackService& operator=(const LoopbackService&) = delete;

  bool Ready() const { return port_ != 0; }
  std::uint16_t Port() const { return port_; }
  const std::string& Address() const { return options_.address; }
  // "https://address:port" (or "http://" for plain services).
  std::string BaseUrl() const;

  // One request for `target` (path and query), straight to the service whatever proxy the
  // user's settings name, bounded to 10 seconds; redirects are not followed.
  ServiceAnswer Request(const std::string& verb, const std::string& target,
                        const std::string& body = "",
                        const std::string& content_type = "application/json");
  // One control request ("GET"/"POST", the part after "/_control/"); the JSON answer of a 200.
  std::optional<nlohmann::json> Control(const std::string& verb, const std::string& what,
                                        const nlohmann::json& body = nullptr);
  // Replaces the scripted modes (a JSON array of mode objects, see kelvaro_services/base.py).
  bool SetModes(const nlohmann::json& modes);
  // Service-specific configuration; the identity service answers
  // {"identities": {id: {"certificate": Base64 DER, "files": {"key","pem","der": unix paths}}}}.
  std::optional<nlohmann::json> Configure(const nlohmann::json& config);
  // Every request recorded so far (a JSON array). Records that cannot be read (the service does
  // not answer) fail the calling test with a message of their own and give an empty array.
  nlohmann::json Records();
  bool ClearRecords();
  // Asks the service to stop and waits (at most 5 s) until it has.
  void Stop();

  // The Windows form ("Z:\...") of a Unix path, as the service reports its files.
  static std::wstring WindowsPath(const std::string& unix_path);

 private:
  bool WaitUntilReady() const;

  ServiceOptions options_;
  std::string ready_file_;  // Unix path
  std::uint16_t port_ = 0;
};

// Header value of a recorded request (names compared without case), empty when absent.
std::string RecordedHeader(const nlohmann::json& record, const std::string& name);

}  // namespace kelvaro::test
