#include "host/stored_identities.h"

#include <nlohmann/json.hpp>

namespace kelvaro {

std::string SerializeIdentityList(const std::vector<SignIdentity>& identities) {
  // nlohmann's objects keep their members sorted by name, and dump() is compact with strict
  // UTF-8 checking: exactly the stored form.
  nlohmann::json list = nlohmann::json::array();
  for (const SignIdentity& identity : identities) {
    list.push_back({{"id", identity.id}, {"labels", identity.labels}, {"self_url", identity.self},
                    {"status", identity.status}});
  }
  return list.dump();
}

}  // namespace kelvaro
