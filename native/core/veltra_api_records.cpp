/*
 * Reads API answers into records with nlohmann::json and writes the signing request body. Inside
 * each parser, a wrong type throws, either from RequireObject or from get<std::string>. Each
 * parser catches that once, logs it with the body, and returns an empty optional. The helpers
 * Text, Status and Labels treat absent members as empty, so only members that are present but of
 * the wrong type fail an answer.
 */
#include "core/veltra_api_records.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "core/log_text.h"
#include "core/logger.h"

namespace kelvaro {
namespace {

using nlohmann::json;

// Returns the same reference, so the check can be used inline where the value is needed.
const json& RequireObject(const json& value, const char* what) {
  if (!value.is_object()) throw std::runtime_error(std::string(what) + " is not a JSON object");
  return value;
}

// An absent or null member reads as empty text (a user without a tax code comes as null); any
// other type than a string fails the answer.
std::string Text(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return {};
  return it->get<std::string>();
}

// Accepts both "status":"ACTIVE" and "status":{"value":"ACTIVE"}. A number, or an object without
// "value", gives empty text, but a non-string "value" throws through Text.
std::string Status(const json& identity) {
  const auto it = identity.find("status");
  if (it == identity.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_object() && it->contains("value")) return Text(*it, "value");
  return {};
}

// Non-string labels are skipped instead of failing, so ["a",1,"b"] gives {"a","b"}.
std::vector<std::string> Labels(const json& identity) {
  std::vector<std::string> labels;
  const auto it = identity.find("labels");
  if (it == identity.end() || !it->is_array()) return labels;
  for (const auto& label : *it) {
    if (label.is_string()) labels.push_back(label.get<std::string>());
  }
  return labels;
}

}  // namespace

std::optional<UserInfo> ParseUserInfo(const std::string& body) {
  try {
    // A malformed body makes json::parse throw an exception derived from std::exception, which the
    // handler below catches.
    const json answer = RequireObject(json::parse(body), "answer");
    UserInfo info;
    info.name = Text(answer, "name");
    info.dni = Text(answer, "dni");
    info.cif = Text(answer, "cif");
    info.organization = Text(answer, "organization");
    // An absent or non-array list gives zero identities, but a single non-object element fails the
    // whole answer.
    const auto list = answer.find("sign_identities");
    if (list != answer.end() && list->is_array()) {
      for (const auto& element : *list) {
        RequireObject(element, "sign identity");
        SignIdentity identity;
        identity.id = Text(element, "id");
        identity.self = Text(element, "self");
        identity.status = Status(element);
        identity.labels = Labels(element);
        info.sign_identities.push_back(std::move(identity));
      }
    }
    Logger::Info("User info parsed successfully. User: " + info.name +
                 ", Identities: " + std::to_string(info.sign_identities.size()));
    return info;
  } catch (const std::exception& e) {
    Logger::Error(std::string("Failed to parse user info JSON: ") + e.what());
    Logger::Error("Response was: " + BodyForLog(body));
    return std::nullopt;
  }
}

std::optional<IdentityDetails> ParseIdentityDetails(const std::string& body) {
  try {
    const json answer = RequireObject(json::parse(body), "answer");
    const auto nested = answer.find("identity");
    // The members are read from {"identity":{...}} when that member exists, and otherwise from the
    // top level; an "identity" that is not an object throws.
    const json& identity =
        RequireObject(nested != answer.end() ? *nested : answer, "identity");
    IdentityDetails details;
    details.id = Text(identity, "id");
    const auto inner = identity.find("details");
    // When a "details" object exists, its certificate is used and any top-level certificate is
    // ignored.
    if (inner != identity.end() && inner->is_object()) {
      details.certificate = Text(*inner, "certificate");
    } else {
      details.certificate = Text(identity, "certificate");
    }
    details.status = Status(identity);
    details.labels = Labels(identity);
    Logger::Info("Identity details parsed successfully. Certificate size: " +
                 std::to_string(details.certificate.size()) + " chars (base64)");
    return details;
  } catch (const std::exception& e) {
    Logger::Error(std::string("Failed to parse identity details JSON: ") + e.what());
    Logger::Error("Response was: " + BodyForLog(body));
    return std::nullopt;
  }
}

std::optional<std::string> BuildSignRequestBody(const SignHashRequest& request) {
  json object = json::object();
  object["sign_identity_id"] = request.sign_identity_id;
  // When both fields are set, only "data" is sent and digest_value is dropped.
  if (!request.data.empty()) {
    object["data"] = request.data;
    Logger::Info("Using 'data' field (DigestInfo complete for rsa-pkcs1)");
  } else {
    object["digest_value"] = request.digest_value;
    Logger::Info("Using 'digest_value' field (raw hash for rsa-sha256/384/512)");
  }
  object["signature_algorithm"] = request.signature_algorithm;
  // dump() throws a type error when a string is not valid UTF-8, which becomes an empty result
  // here.
  try {
    // The object keeps its members sorted by name, and dump() is compact.
    return object.dump();
  } catch (const std::exception& e) {
    Logger::Error(std::string("Failed to build signature request JSON: ") + e.what());
    return std::nullopt;
  }
}

// "." and ".." would act as path segments, so they are refused, while "..." passes; "a/b" fails on
// the slash.
bool IsValidIdentityId(const std::string& id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (const char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~';
    if (!ok) return false;
  }
  return true;
}

}  // namespace kelvaro
