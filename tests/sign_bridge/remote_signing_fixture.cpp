/*
 * Builds a test Certificate for one identity by decoding the base64 DER from the configuration
 * answer and taking the hex of its SHA-1 hash as the thumbprint, also kept as a wide string.
 */
#include "remote_signing_fixture.h"

#include <wincrypt.h>

#include "core/hex_text.h"

namespace kelvaro::test {
Certificate CertificateOf(const std::string& id, const nlohmann::json& configured) {
  Certificate c;
  c.id = id;
  c.der = Base64Decode(configured.at("identities").at(id).at("certificate").get<std::string>());
  BYTE sha1[20];
  DWORD size = sizeof sha1;
  CryptHashCertificate(0, CALG_SHA1, 0, c.der.data(), static_cast<DWORD>(c.der.size()), sha1,
                       &size);
  c.thumbprint = HexEncode(sha1, size, true);
  c.thumbprint_wide = Utf8ToWide(c.thumbprint);
  return c;
}

}  // namespace kelvaro::test
