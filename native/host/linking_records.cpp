#include "host/linking_records.h"

#include <nlohmann/json.hpp>

namespace kelvaro {
namespace {

using nlohmann::json;

// json objects keep their members sorted by name, and dump() without an indent is compact, keeps
// UTF-8 as it is and throws on an invalid sequence.
std::string Compact(const json& value) { return value.dump(); }

}  // namespace

std::string SerializeIdentityList(const std::vector<SignIdentity>& identities) {
  json list = json::array();
  for (const SignIdentity& identity : identities) {
    json labels = json::array();
    for (const std::string& label : identity.labels) labels.push_back(label);
    list.push_back(json{{"id", identity.id}, {"labels", std::move(labels)}, {"self_url", identity.self},
                        {"status", identity.status}});
  }
  return Compact(list);
}

std::string SerializeUserInfo(const UserInfo& user) {
  return Compact(json{{"cif", user.cif}, {"dni", user.dni}, {"name", user.name},
                      {"organization", user.organization}});
}

}  // namespace kelvaro
