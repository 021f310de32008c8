#include "linked_citizen.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/cert_parser.h"
#include "core/cert_store_manager.h"
#include "core/secure_storage.h"
#include "host/unix_time.h"
#include "support/cert_store_view.h"
#include "support/test_certificates.h"

namespace kelvaro::ui::test {
namespace {

constexpr char kCertificate[] = "screen_a";
constexpr char kIdentity[] = "screen-sid-a";

const char* const kCitizenEntries[] = {"oauth_access_token_ciudadano", "oauth_refresh_token_ciudadano",
                                       "oauth_token_expiry_ciudadano", "veltra_sign_identities_ciudadano",
                                       "veltra_user_info_ciudadano"};

}  // namespace

LinkedCitizen::LinkedCitizen() {
  Forget();
  const std::pair<const char*, std::string> entries[] = {
      {"veltra_sign_identities_ciudadano", std::string(R"([{"id":")") + kIdentity + R"("}])"},
      {"veltra_user_info_ciudadano", R"({"name":"Nerea","dni":"66666666Q"})"},
      {"oauth_access_token_ciudadano", "screen-access-token"},
      {"oauth_refresh_token_ciudadano", "screen-refresh-token"},
      {"oauth_token_expiry_ciudadano", std::to_string(UnixSecondsNow() + 3600)}};
  for (const auto& [key, value] : entries) EXPECT_TRUE(SecureStorage::StoreToken(key, value)) << key;
  const auto info = CertParser::ParseCertificateFromDER(kelvaro::test::TestCertificateDer(kCertificate));
  EXPECT_TRUE(info) << "test certificate " << kCertificate << " missing";
  std::string thumbprint;
  if (info) {
    EXPECT_TRUE(CertStoreManager::AddCertificate(*info, kIdentity, "", "ciudadano", thumbprint));
  }
}

LinkedCitizen::~LinkedCitizen() { Forget(); }

bool LinkedCitizen::CertificateInstalled() const {
  const std::string thumbprint = kelvaro::test::TestCertificateSha1(kCertificate);
  return kelvaro::test::ProbeCertStore({thumbprint})[thumbprint].value("copies", 0) > 0;
}

kelvaro::test::ScopedKeyAccess LinkedCitizen::RefuseMyStore() {
  return {HKEY_CURRENT_USER, L"Software\\Microsoft\\SystemCertificates\\MY", L"D:P"};
}

void LinkedCitizen::Forget() {
  const std::string thumbprint = kelvaro::test::TestCertificateSha1(kCertificate);
  CertStoreManager::RemoveCertificate(thumbprint);
  SecureStorage::DeleteToken("sign_identity_by_thumbprint_" + thumbprint);
  SecureStorage::DeleteToken("user_type_by_thumbprint_" + thumbprint);
  for (const char* key : kCitizenEntries) SecureStorage::DeleteToken(key);
}

}  // namespace kelvaro::ui::test
