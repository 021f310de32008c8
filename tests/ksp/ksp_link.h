#pragma once
// One identity of a loopback identity service linked the way the program links a profile, and
// all of it undone at the end: the service's host as the development host of both profiles
// with the environment "desa" (HKLM, as an installer writes them), the profile's access token,
// the identity's certificate fetched from the service and installed by CertStoreManager with its
// thumbprint mappings, and the sign bridge in the system folder. The tests, the main-job driver
// and the benchmark share it; what it changes is prefix state under fixed names (locks
// my_store, profile_credentials, service_settings, system_bridge).

#include <memory>
#include <string>
#include <vector>

#include "core/encoding.h"

namespace kelvaro::test {

struct LinkRequest {
  std::string address;          // the service's loopback address; it listens on 8082
  std::string token;            // the user's access token at the service
  std::string identity_id;      // the sign identity to link
  std::string profile;          // "ciudadano" or "profesional"
  std::wstring bridge_path;     // the bridge DLL to put into the system folder
};

class ScopedLink {
 public:
  explicit ScopedLink(const LinkRequest& request);
  ~ScopedLink();
  ScopedLink(const ScopedLink&) = delete;
  ScopedLink& operator=(const ScopedLink&) = delete;

  // Empty when everything is in place, else the step that failed.
  const std::string& error() const { return error_; }
  const std::string& thumbprint() const { return thumbprint_; }
  const Bytes& certificate() const { return der_; }
  const std::string& holder() const { return holder_; }
  // The service's base address as the bridge reaches it.
  std::string BaseUrl() const;
  // What was done, in plain words, one line each.
  const std::vector<std::string>& steps() const { return steps_; }

 private:
  struct Saved;
  LinkRequest request_;
  std::unique_ptr<Saved> saved_;
  std::string error_;
  std::string thumbprint_;
  std::string holder_;
  Bytes der_;
  std::vector<std::string> steps_;
};

}  // namespace kelvaro::test
