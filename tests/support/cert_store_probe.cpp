// Second-process view of the current user's "MY" store and of the thumbprint mappings, for the
// tests of everything that writes them: a change that only the writing process can see (Wine
// keeps uncommitted store changes in the writer's memory) is not a change.
//
//   cert_store_probe.exe OUT_FILE THUMBPRINT...
//
// Writes to OUT_FILE a JSON object with, for each thumbprint given (40 hex digits), what this
// process finds:
//   {"copies": n, "friendly_name": s|null, "description": s|null, "key_spec": n|null,
//    "key_prov_info": {"container", "provider", "prov_type", "flags", "params", "key_spec"}|null,
//    "sign_identity_mapping": s|null, "user_type_mapping": s|null}
// and under "own" the thumbprints of every certificate whose friendly name starts "Veltra - ".
// Exit code 0 when the file was written. A probe that cannot see all of it (the store does not
// open or cannot be listed, a property or a mapping cannot be read) writes {"error": why} instead
// and ends with 1, so that nothing it could not read passes for absent.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/hex_text.h"
#include "core/secure_storage.h"

namespace {

using kelvaro::WideToUtf8;
using nlohmann::json;

// What the probe could not read, with the Windows error where there is one.
struct ProbeFailure : std::runtime_error {
  ProbeFailure(const std::string& what, DWORD error)
      : std::runtime_error(what + (error != 0 ? " (error " + std::to_string(error) + ")" : "")) {}
};

// The property, or nothing when the certificate has none.
std::optional<std::vector<BYTE>> Property(PCCERT_CONTEXT context, DWORD id) {
  DWORD size = 0;
  std::vector<BYTE> data;
  if (CertGetCertificateContextProperty(context, id, nullptr, &size)) {
    data.resize(size);
    if (CertGetCertificateContextProperty(context, id, data.data(), &size)) {
      data.resize(size);
      return data;
    }
  }
  const DWORD error = GetLastError();
  if (error == static_cast<DWORD>(CRYPT_E_NOT_FOUND)) return std::nullopt;
  throw ProbeFailure("property " + std::to_string(id) + " could not be read", error);
}

// Text properties exactly as stored: the size must count one terminating zero.
json TextProperty(PCCERT_CONTEXT context, DWORD id) {
  const auto data = Property(context, id);
  if (!data) return nullptr;
  if (data->size() < 2 || data->size() % 2 != 0) return "<bad size>";
  std::wstring text(reinterpret_cast<const wchar_t*>(data->data()), data->size() / 2);
  if (text.back() != L'\0') return "<no terminating zero>";
  text.pop_back();
  return WideToUtf8(text);
}

json Mapping(const std::string& key) {
  kelvaro::SecureStorage::ReadFailure failure;
  const auto value = kelvaro::SecureStorage::GetToken(key, failure);
  if (failure.failed) throw ProbeFailure("the credential " + key + " could not be read", failure.error);
  return value ? json(*value) : json(nullptr);
}

std::string Thumbprint(PCCERT_CONTEXT context) {
  const auto hash = Property(context, CERT_SHA1_HASH_PROP_ID);
  return hash ? kelvaro::HexEncode(hash->data(), hash->size(), true) : std::string();
}

// What this process sees of the store and the mappings for those thumbprints.
json Probe(int count, wchar_t** thumbprints) {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"MY");
  if (store == nullptr) throw ProbeFailure("the \"MY\" store did not open", GetLastError());
  json result = json::object();
  json own = json::array();
  for (int i = 0; i < count; ++i) {
    json entry = {{"copies", 0}, {"friendly_name", nullptr}, {"description", nullptr},
                  {"key_spec", nullptr}, {"key_prov_info", nullptr}};
    result[WideToUtf8(thumbprints[i])] = entry;
  }
  PCCERT_CONTEXT context = nullptr;
  try {
    while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
      const std::string thumbprint = Thumbprint(context);
      const json name = TextProperty(context, CERT_FRIENDLY_NAME_PROP_ID);
      if (name.is_string() && name.get<std::string>().rfind("Veltra - ", 0) == 0)
        own.push_back(thumbprint);
      if (!result.contains(thumbprint)) continue;
      json& entry = result[thumbprint];
      entry["copies"] = entry["copies"].get<int>() + 1;
      entry["friendly_name"] = name;
      entry["description"] = TextProperty(context, CERT_DESCRIPTION_PROP_ID);
      if (const auto spec = Property(context, CERT_KEY_SPEC_PROP_ID); spec && spec->size() == 4) {
        DWORD value = 0;
        memcpy(&value, spec->data(), 4);
        entry["key_spec"] = value;
      }
      if (const auto kpi = Property(context, CERT_KEY_PROV_INFO_PROP_ID)) {
        const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(kpi->data());
        entry["key_prov_info"] = {
            {"container", info->pwszContainerName ? WideToUtf8(info->pwszContainerName) : ""},
            {"provider", info->pwszProvName ? WideToUtf8(info->pwszProvName) : ""},
            {"prov_type", info->dwProvType},
            {"flags", info->dwFlags},
            {"params", info->cProvParam},
            {"key_spec", info->dwKeySpec}};
      }
    }
  } catch (...) {
    if (context != nullptr) CertFreeCertificateContext(context);
    CertCloseStore(store, 0);
    throw;
  }
  // The walk ends with "not found"; any other error ended it early.
  const DWORD end = GetLastError();
  CertCloseStore(store, 0);
  if (end != static_cast<DWORD>(CRYPT_E_NOT_FOUND) && end != ERROR_NO_MORE_FILES) {
    throw ProbeFailure("the \"MY\" store could not be listed to its end", end);
  }
  for (auto& [thumbprint, entry] : result.items()) {
    entry["sign_identity_mapping"] = Mapping("sign_identity_by_thumbprint_" + thumbprint);
    entry["user_type_mapping"] = Mapping("user_type_by_thumbprint_" + thumbprint);
  }
  result["own"] = own;
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  json result;
  int code = 0;
  try {
    result = Probe(argc - 2, argv + 2);
  } catch (const std::exception& failure) {
    result = {{"error", failure.what()}};
    code = 1;
  }
  FILE* out = _wfopen(argv[1], L"wb");
  if (out == nullptr) return 4;
  const std::string text = result.dump(1);
  const bool written = fwrite(text.data(), 1, text.size(), out) == text.size();
  return fclose(out) == 0 && written ? code : 4;
}
