#include "remote_signing_fixture.h"

#include <wincrypt.h>

#include <cstdio>

namespace kelvaro::test {
namespace {

std::string Hex(const BYTE* data, size_t size) {
  std::string text;
  char digits[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", data[i]);
    text += digits;
  }
  return text;
}

}  // namespace

Certificate CertificateOf(const std::string& id, const nlohmann::json& configured) {
  Certificate c;
  c.id = id;
  c.der = Base64Decode(configured.at("identities").at(id).at("certificate").get<std::string>());
  BYTE sha1[20];
  DWORD size = sizeof sha1;
  CryptHashCertificate(0, CALG_SHA1, 0, c.der.data(), static_cast<DWORD>(c.der.size()), sha1,
                       &size);
  c.thumbprint = Hex(sha1, size);
  c.thumbprint_wide = Utf8ToWide(c.thumbprint);
  return c;
}

}  // namespace kelvaro::test
