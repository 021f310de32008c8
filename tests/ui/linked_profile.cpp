/*
 * Sets up a linked profile in the real vault and certificate store, then takes it down again. The
 * constructor first clears leftovers through Forget. It then writes the profile's identity and
 * user-information entries, adds token entries only when the profile is active, and installs its
 * test certificate. The destructor runs Forget again. Forget and ForgetEveryLinking build every
 * key from a fixed prefix plus either a profile name or a certificate thumbprint, so they must
 * keep matching the names the constructor and the program write.
 */
#include "linked_profile.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cert_parser.h"
#include "core/cert_store_manager.h"
#include "core/secure_storage.h"
#include "host/unix_time.h"
#include "support/cert_store_view.h"
#include "support/test_certificates.h"

namespace kelvaro::ui::test {

// certificate names a test certificate; its SHA-1 thumbprint is what Forget and
// CertificateInstalled look up in the store.
struct LinkedProfile::Profile {
  const char* name;  // as the vault's entries end
  const char* certificate;
  const char* identity;
  const char* user_info;
  bool active;
};

namespace {

const LinkedProfile::Profile kCitizen{"ciudadano", "screen_a", "screen-sid-a", R"({"name":"Nerea","dni":"66666666Q"})",
                                      true};
const LinkedProfile::Profile kProfessional{"profesional", "screen_b", "screen-sid-b",
                                           R"({"name":"Unai","cif":"B88888888","organization":"Orue Ingeniaritza"})",
                                           false};

// The constructor always writes the last two of these, and the first three only for an active
// profile; Forget deletes all five either way.
const char* const kEntries[] = {"oauth_access_token_", "oauth_refresh_token_", "oauth_token_expiry_",
                                "veltra_sign_identities_", "veltra_user_info_"};

}  // namespace

// Forget runs before anything is written, so entries or a certificate left under the same name by
// an earlier test do not mix with this one's.
LinkedProfile::LinkedProfile(const Profile& profile) : profile_(profile) {
  Forget();
  const std::string name = profile.name;
  auto store = [](const std::string& key, const std::string& value) {
    EXPECT_TRUE(SecureStorage::StoreToken(key, value)) << key;
  };
  // For kCitizen this stores [{"id":"screen-sid-a"}] under veltra_sign_identities_ciudadano.
  store("veltra_sign_identities_" + name, std::string(R"([{"id":")") + profile.identity + R"("}])");
  store("veltra_user_info_" + name, profile.user_info);
  if (profile.active) {
    store("oauth_access_token_" + name, "screen-access-token");
    store("oauth_refresh_token_" + name, "screen-refresh-token");
    // The expiry is an absolute Unix time one hour ahead: a clock at 1000 stores "4600".
    store("oauth_token_expiry_" + name, std::to_string(UnixSecondsNow() + 3600));
  }
  // A missing test certificate fails the test but leaves the vault entries written; the destructor
  // still clears them.
  const auto info = CertParser::ParseCertificateFromDER(kelvaro::test::TestCertificateDer(profile.certificate));
  EXPECT_TRUE(info) << "test certificate " << profile.certificate << " missing";
  std::string thumbprint;
  if (info) {
    EXPECT_TRUE(CertStoreManager::AddCertificate(*info, profile.identity, "", name, thumbprint));
  }
}

LinkedProfile::~LinkedProfile() { Forget(); }

LinkedCitizen::LinkedCitizen() : LinkedProfile(kCitizen) {}
LinkedProfessional::LinkedProfessional() : LinkedProfile(kProfessional) {}

// Reads the "copies" count the store probe reports for this thumbprint, taking 0 when the member
// is absent.
bool LinkedProfile::CertificateInstalled() const {
  const std::string thumbprint = kelvaro::test::TestCertificateSha1(profile_.certificate);
  return kelvaro::test::ProbeCertStore({thumbprint})[thumbprint].value("copies", 0) > 0;
}

// Returned by value, so the changed access list lasts exactly as long as the caller keeps the
// guard.
kelvaro::test::ScopedKeyAccess LinkedProfile::RefuseMyStore() {
  return {HKEY_CURRENT_USER, L"Software\\Microsoft\\SystemCertificates\\MY", L"D:P"};
}

// Return values are ignored, so deleting entries that were never written does not fail the test.
void LinkedProfile::Forget() const {
  const std::string thumbprint = kelvaro::test::TestCertificateSha1(profile_.certificate);
  CertStoreManager::RemoveCertificate(thumbprint);
  SecureStorage::DeleteToken("sign_identity_by_thumbprint_" + thumbprint);
  SecureStorage::DeleteToken("user_type_by_thumbprint_" + thumbprint);
  for (const char* prefix : kEntries) SecureStorage::DeleteToken(prefix + std::string(profile_.name));
}

// Thumbprint-keyed entries can only be found through the list of installed certificates, so they
// are deleted before RemoveAllCertificates empties it.
void ForgetEveryLinking() {
  for (const auto& certificate : CertStoreManager::ListInstalledCertificates()) {
    SecureStorage::DeleteToken("sign_identity_by_thumbprint_" + certificate.thumbprint);
    SecureStorage::DeleteToken("user_type_by_thumbprint_" + certificate.thumbprint);
  }
  CertStoreManager::RemoveAllCertificates();
  // These names must match the name fields of kCitizen and kProfessional.
  for (const char* profile : {"ciudadano", "profesional"}) {
    for (const char* prefix : kEntries) SecureStorage::DeleteToken(prefix + std::string(profile));
  }
}

}  // namespace kelvaro::ui::test
