#pragma once
// Installs the certificates of the user's remote sign identities in the current user's "MY"
// store, bound to the key storage provider "Veltra KSP", and lists, removes and repairs the
// ones it installed ("own" certificates: friendly name starting with "Veltra - ", exact case).
//
// Store contract, read by the key storage provider and the sign bridge; keep it exact:
//   CERT_FRIENDLY_NAME_PROP_ID  "Veltra - " + subject_cn (UTF-16, zero counted)
//   CERT_KEY_SPEC_PROP_ID       0xFFFFFFFF (CERT_NCRYPT_KEY_SPEC)
//   CERT_KEY_PROV_INFO_PROP_ID  container = thumbprint, provider "Veltra KSP", type 0, flags 0,
//                               no parameters, key spec AT_SIGNATURE (2)
//   CERT_DESCRIPTION_PROP_ID    "VeltraSignIdentityId:" + sign identity id (UTF-16, zero counted)
// and the credential-store entries "sign_identity_by_thumbprint_" + thumbprint (the sign
// identity id) and "user_type_by_thumbprint_" + thumbprint (the profile). The thumbprint is the
// SHA-1 of the encoding as 40 upper-case hex digits, the same text in all three places.
//
// Every operation opens and closes the store itself; none throws.

#include <windows.h>
#include <wincrypt.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/cert_parser.h"

namespace kelvaro {

// One own certificate as listed; texts are UTF-8.
struct InstalledCertificate {
  std::string thumbprint;        // 40 upper-case hex digits, empty when unreadable
  std::string subject_cn;
  std::string issuer_cn;
  std::string sign_identity_id;  // from the description, up to a ";" or the end
  bool has_private_key = false;  // the key-spec property reads as 4 bytes
};

class CertStoreManager {
 public:
  CertStoreManager() = delete;

  // Installs info.der with the contract's properties (an old copy with the same hash is deleted
  // first) and stores both mappings. thumbprint receives the thumbprint first of all. The
  // access token is not used. True when installed and bound to the provider; a mapping that
  // could not be stored does not change the result.
  static bool AddCertificate(const CertificateInfo& info, const std::string& signIdentityId,
                             const std::string& accessToken, const std::string& userType,
                             std::string& thumbprint);
  // SHA-1 of the encoding as 40 upper-case hex digits, or empty on failure.
  static std::string CalculateThumbprint(const Bytes& der);
  static bool IsOurCertificate(PCCERT_CONTEXT context);
  // Sets the key-spec property and the key provider information; names are UTF-8.
  static bool SetKspProperty(PCCERT_CONTEXT context, const std::string& providerName,
                             const std::string& keyName);
  // Own certificates in the store's order; empty when the store cannot be opened.
  static std::vector<InstalledCertificate> ListInstalledCertificates();
  // Why a listing may have missed own certificates: the store could not be opened, or its
  // enumeration ended on an error before the end.
  struct ListingFailure {
    bool failed = false;
    std::uint32_t error = 0;  // the Windows error
  };
  // The same listing, for callers to whom a store that cannot be read is no store without own
  // certificates: `failure` says so with the Windows error (the failure is logged), and is
  // cleared when the whole store was listed. What was listed before an error is given.
  static std::vector<InstalledCertificate> ListInstalledCertificates(ListingFailure& failure);
  // What a removal did, certificate by certificate, as the store lists it afterwards: a store may
  // answer a deletion with success and keep the certificate (Wine with a read-only store does), so
  // only a fresh listing tells what went.
  struct RemovalReport {
    struct Stayed {
      InstalledCertificate certificate;
      std::uint32_t error = 0;  // the Windows error of its deletion, of the store's commit, or of
                                // the fresh listing; 0 when every call answered success
    };
    ListingFailure listing;                  // the listing the certificates were chosen from
    std::vector<InstalledCertificate> gone;  // no longer listed
    std::vector<Stayed> stayed;              // still listed, or not seen by a fresh listing that failed
    // Every chosen certificate is gone, and the store was listed to its end to choose them.
    bool Complete() const { return !listing.failed && stayed.empty(); }
  };
  // "<thumbprint> (error N)" for each certificate that stayed, separated by ", ".
  static std::string DescribeStayed(const RemovalReport& report);

  // Deletes the certificate with this SHA-1 hash, own or not; true when the store no longer
  // lists it afterwards. The mappings stay.
  static bool RemoveCertificate(const std::string& thumbprint);
  // Removes every listed own certificate; true when none is listed any more (also when there was
  // none; one already gone since the listing counts as removed), false when the store cannot be
  // opened or listed. The mappings stay: callers that must forget them delete them themselves.
  static bool RemoveAllCertificates();
  // The same, with what went and what stayed.
  static bool RemoveAllCertificates(RemovalReport& report);
  // The one removal every clearing goes through: deletes the listed own certificates that
  // `chosen` picks (called once for each, in the store's order), then opens and lists the store
  // afresh and reports which went and which stayed, with the Windows error; each one that stayed
  // is logged. A store that could not be opened or listed to its end is in `listing`: nothing is
  // removed when it could not be opened, what was listed before the error is. The mappings stay.
  static RemovalReport RemoveCertificates(const std::function<bool(const InstalledCertificate&)>& chosen);
  // Rewrites the key spec of own certificates' key provider information to
  // AT_SIGNATURE; the number rewritten, or -1 when the store cannot be opened.
  static std::int32_t MigrateKspProperties();
};

}  // namespace kelvaro
