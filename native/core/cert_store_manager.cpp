#include "core/cert_store_manager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <optional>

#include "core/cert_names.h"
#include "core/crypt_handles.h"
#include "core/hex_text.h"
#include "core/logger.h"
#include "core/secure_storage.h"
#include "core/wine_detection.h"
#include "core/writable_my_store.h"

namespace kelvaro {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr wchar_t kOwnPrefix[] = L"Veltra - ";
constexpr size_t kOwnPrefixLength = 9;
constexpr char kDescriptionPrefix[] = "VeltraSignIdentityId:";
constexpr char kProviderName[] = "Veltra KSP";

std::string Error(DWORD error) { return std::to_string(error); }

// The personal store for reading; every change goes through a WritableMyStore.
UniqueCertStore OpenMyStore() { return UniqueCertStore(CertOpenSystemStoreW(0, L"MY")); }

// Wine keeps a written store's changes only when the store is committed before it is closed;
// on Windows the commit is harmless. Rewriting properties of certificates that were already in
// the store does not mark Wine's cache as changed, hence the forced form for those.
void CommitStore(HCERTSTORE store, bool force) {
  if (!CertControlStore(store, force ? CERT_STORE_CTRL_COMMIT_FORCE_FLAG : 0,
                        CERT_STORE_CTRL_COMMIT, nullptr)) {
    Logger::Warning("CertStoreManager - Failed to commit certificate store: " +
                    Error(GetLastError()));
  }
}

// A UTF-16 text property without what follows its first zero; absent when it is missing.
std::optional<std::wstring> ReadTextProperty(PCCERT_CONTEXT context, DWORD property) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(context, property, nullptr, &size) || size == 0)
    return std::nullopt;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!CertGetCertificateContextProperty(context, property, text.data(), &size))
    return std::nullopt;
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

bool SetTextProperty(PCCERT_CONTEXT context, DWORD property, const std::wstring& text) {
  CRYPT_DATA_BLOB blob{static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)),
                       reinterpret_cast<BYTE*>(const_cast<wchar_t*>(text.c_str()))};
  return CertSetCertificateContextProperty(context, property, 0, &blob) != FALSE;
}

std::string ThumbprintProperty(PCCERT_CONTEXT context) {
  BYTE hash[20] = {};
  DWORD size = sizeof hash;
  if (!CertGetCertificateContextProperty(context, CERT_SHA1_HASH_PROP_ID, hash, &size) ||
      size != sizeof hash)
    return {};
  return HexEncode(hash, size, true);
}

std::string SignIdentityFromDescription(PCCERT_CONTEXT context) {
  const std::optional<std::wstring> description =
      ReadTextProperty(context, CERT_DESCRIPTION_PROP_ID);
  if (!description) return {};
  const std::string text = WideToUtf8(*description);
  const size_t start = text.find(kDescriptionPrefix);
  if (start == std::string::npos) return {};
  const size_t from = start + sizeof kDescriptionPrefix - 1;
  const size_t end = text.find(';', from);
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

bool HasKeySpec(PCCERT_CONTEXT context) {
  DWORD key_spec = 0;
  DWORD size = sizeof key_spec;
  return CertGetCertificateContextProperty(context, CERT_KEY_SPEC_PROP_ID, &key_spec, &size) &&
         size == sizeof key_spec;
}

// Stores one thumbprint mapping; the credential store logs its own refusals and failures.
void StoreMapping(const std::string& key, const std::string& value, const char* okLabel,
                  const char* failLabel) {
  try {
    if (SecureStorage::StoreToken(key, value)) {
      Logger::Info(std::string("  \xE2\x9C\x85 Stored ") + okLabel + " mapping: " + key +
                   " \xE2\x86\x92 " + value);
    }
  } catch (const std::exception& e) {
    Logger::Warning(std::string("  \xE2\x9A\xA0\xEF\xB8\x8F Failed to store ") + failLabel +
                    " mapping: " + e.what());
  }
}

}  // namespace

std::string CertStoreManager::CalculateThumbprint(const Bytes& der) {
  Logger::Info("CertStoreManager::CalculateThumbprint - Calculating for " +
               std::to_string(der.size()) + " bytes");
  UniqueCryptProvider provider;
  if (!CryptAcquireContextW(provider.put(), nullptr, nullptr, PROV_RSA_FULL,
                            CRYPT_VERIFYCONTEXT)) {
    Logger::Error("CryptAcquireContext failed: " + Error(GetLastError()));
    return {};
  }
  UniqueCryptHash hash;
  if (!CryptCreateHash(provider.get(), CALG_SHA1, 0, 0, hash.put())) {
    Logger::Error("CryptCreateHash failed: " + Error(GetLastError()));
    return {};
  }
  if (!CryptHashData(hash.get(), der.data(), static_cast<DWORD>(der.size()), 0)) {
    Logger::Error("CryptHashData failed: " + Error(GetLastError()));
    return {};
  }
  BYTE value[20] = {};
  DWORD size = sizeof value;
  if (!CryptGetHashParam(hash.get(), HP_HASHVAL, value, &size, 0)) {
    Logger::Error("CryptGetHashParam failed: " + Error(GetLastError()));
    return {};
  }
  const std::string thumbprint = HexEncode(value, size, true);
  Logger::Info("Thumbprint calculated: " + thumbprint);
  return thumbprint;
}

bool CertStoreManager::IsOurCertificate(PCCERT_CONTEXT context) {
  const std::optional<std::wstring> name = ReadTextProperty(context, CERT_FRIENDLY_NAME_PROP_ID);
  // Unit by unit at the start; a shorter name never matches.
  return name && name->compare(0, kOwnPrefixLength, kOwnPrefix) == 0;
}

bool CertStoreManager::SetKspProperty(PCCERT_CONTEXT context, const std::string& providerName,
                                      const std::string& keyName) {
  Logger::Info("CertStoreManager::SetKspProperty - KSP: " + providerName + ", Key: " + keyName);
  std::wstring provider = Utf8ToWide(providerName);
  std::wstring container = Utf8ToWide(keyName);

  DWORD key_spec = CERT_NCRYPT_KEY_SPEC;
  SetLastError(ERROR_SUCCESS);
  if (!CertSetCertificateContextProperty(context, CERT_KEY_SPEC_PROP_ID, 0, &key_spec)) {
    const DWORD error = GetLastError();
    // Wine cannot store this property at all. The provider binding itself is the key provider
    // information below, which Wine stores, so only there the installation goes on; on Windows
    // a certificate without it is not usable through CNG and the installation fails.
    if (!IsRunningUnderWine()) {
      Logger::Error("Failed to set CERT_KEY_SPEC_PROP_ID: " + Error(error));
      return false;
    }
    Logger::Warning("Failed to set CERT_KEY_SPEC_PROP_ID: " + Error(error) +
                    " (running under Wine, which cannot store it; going on)");
  }

  CRYPT_KEY_PROV_INFO info{};
  info.pwszContainerName = container.data();
  info.pwszProvName = provider.data();
  info.dwProvType = 0;
  info.dwFlags = 0;
  info.cProvParam = 0;
  info.rgProvParam = nullptr;
  info.dwKeySpec = AT_SIGNATURE;

  std::string dump = "CRYPT_KEY_PROV_INFO raw bytes (" + std::to_string(sizeof info) + "B): ";
  const auto* raw = reinterpret_cast<const unsigned char*>(&info);
  for (size_t i = 0; i < sizeof info; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X ", raw[i]);
    dump += byte;
  }
  Logger::Info(dump);
  Logger::Info(std::string("  pwszContainerName=") + (info.pwszContainerName ? "set" : "null"));
  Logger::Info(std::string("  pwszProvName=") + (info.pwszProvName ? "set" : "null"));
  Logger::Info("  dwProvType=" + std::to_string(info.dwProvType));
  Logger::Info("  dwFlags=" + std::to_string(info.dwFlags));
  Logger::Info("  cProvParam=" + std::to_string(info.cProvParam));
  Logger::Info("  dwKeySpec=" + std::to_string(info.dwKeySpec) +
               " (must be AT_SIGNATURE=2 for Adobe+Protected Mode)");

  if (!CertSetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, 0, &info)) {
    Logger::Error("Failed to set CERT_KEY_PROV_INFO_PROP_ID: " + Error(GetLastError()));
    return false;
  }
  Logger::Info("KSP property set successfully");
  return true;
}

bool CertStoreManager::AddCertificate(const CertificateInfo& info,
                                      const std::string& signIdentityId,
                                      const std::string& /*accessToken*/,
                                      const std::string& userType, std::string& thumbprint) {
  Logger::Info("CertStoreManager::AddCertificate - Adding certificate for: " + info.subject_cn);
  Logger::Info("  Sign Identity ID: " + signIdentityId);
  Logger::Info("  User Type: " + userType);

  thumbprint = CalculateThumbprint(info.der);
  if (thumbprint.empty()) {
    Logger::Error("Failed to calculate thumbprint");
    return false;
  }
  std::optional<WritableMyStore> store(std::in_place);
  if (!*store) {
    Logger::Error("Failed to open certificate store: " + Error(store->error()));
    return false;
  }

  Logger::Info("Checking for existing certificate with thumbprint: " + thumbprint);
  Bytes hash = HexDecode(thumbprint).value_or(Bytes{});
  Logger::Info("Thumbprint converted to " + std::to_string(hash.size()) + " bytes");
  CRYPT_HASH_BLOB hash_blob{static_cast<DWORD>(hash.size()), hash.data()};
  PCCERT_CONTEXT existing =
      CertFindCertificateInStore(store->get(), kEncoding, 0, CERT_FIND_SHA1_HASH, &hash_blob, nullptr);
  bool old_copy_deleted = false;
  if (existing == nullptr) {
    Logger::Info("No existing certificate found (this is the first installation or was manually deleted)");
  } else {
    // Deleting, not overwriting, so that no property of an earlier installation survives.
    Logger::Info("Certificate already exists - deleting to clear all properties");
    // The deletion frees the context whether it succeeds or not.
    old_copy_deleted = CertDeleteCertificateFromStore(existing) != FALSE;
    if (old_copy_deleted) {
      Logger::Info("Existing certificate deleted successfully");
    } else {
      Logger::Warning("Failed to delete existing certificate: " + Error(GetLastError()));
    }
  }

  UniqueCertContext added;
  if (!CertAddEncodedCertificateToStore(store->get(), kEncoding, info.der.data(),
                                        static_cast<DWORD>(info.der.size()), CERT_STORE_ADD_NEW,
                                        added.put())) {
    Logger::Error("Failed to add certificate to store: " + Error(GetLastError()));
    if (old_copy_deleted) CommitStore(store->get(), false);
    return false;
  }
  Logger::Info("Certificate added to store successfully");

  if (!SetTextProperty(added.get(), CERT_FRIENDLY_NAME_PROP_ID,
                       kOwnPrefix + Utf8ToWide(info.subject_cn))) {
    Logger::Warning("Failed to set friendly name: " + Error(GetLastError()));
  }
  if (!SetKspProperty(added.get(), kProviderName, thumbprint)) {
    Logger::Error("Failed to associate certificate with KSP");
    added.reset();
    CommitStore(store->get(), false);
    return false;
  }
  if (!SetTextProperty(added.get(), CERT_DESCRIPTION_PROP_ID,
                       Utf8ToWide(kDescriptionPrefix + signIdentityId))) {
    Logger::Warning("Failed to set description property: " + Error(GetLastError()));
  }
  added.reset();
  CommitStore(store->get(), false);
  // The store is closed here, before the mappings: other processes see an addition only then.
  store.reset();

  StoreMapping("sign_identity_by_thumbprint_" + thumbprint, signIdentityId, "thumbprint",
               "thumbprint");
  StoreMapping("user_type_by_thumbprint_" + thumbprint, userType, "user_type", "user_type");
  Logger::Info("Certificate added successfully with thumbprint: " + thumbprint);
  return true;
}

namespace {

// Opens the personal store and hands `visit` each certificate in the store's order. `failure` says
// when the store could not be opened or listed to its end, with the Windows error (logged): the
// removals must tell that apart from a store without the certificates they look for.
void EnumerateMyStore(CertStoreManager::ListingFailure& failure, const std::function<void(PCCERT_CONTEXT)>& visit) {
  failure = {};
  const UniqueCertStore store = OpenMyStore();
  if (!store) {
    const DWORD error = GetLastError();
    Logger::Error("Failed to open certificate store: " + Error(error));
    failure = {true, error};
    return;
  }
  // Each call of the enumeration frees the context it is given; the last one returns null.
  PCCERT_CONTEXT context = nullptr;
  while ((context = CertEnumCertificatesInStore(store.get(), context)) != nullptr) visit(context);
  // The enumeration ends with "not found" (a collection store: "no more files"); any other
  // error ended it before the last certificate.
  if (const DWORD end = GetLastError();
      end != static_cast<DWORD>(CRYPT_E_NOT_FOUND) && end != ERROR_NO_MORE_FILES) {
    Logger::Error("Failed to list certificate store: " + Error(end));
    failure = {true, end};
  }
}

// The own certificates in the store's order; `failure` as for the enumeration.
std::vector<InstalledCertificate> ListOwnCertificates(CertStoreManager::ListingFailure& failure) {
  Logger::Info("CertStoreManager::ListInstalledCertificates");
  std::vector<InstalledCertificate> list;
  EnumerateMyStore(failure, [&list](PCCERT_CONTEXT context) {
    if (!CertStoreManager::IsOurCertificate(context)) return;
    InstalledCertificate cert;
    cert.thumbprint = ThumbprintProperty(context);
    cert.subject_cn = CertSimpleDisplayName(context, false);
    cert.issuer_cn = CertSimpleDisplayName(context, true);
    cert.sign_identity_id = SignIdentityFromDescription(context);
    cert.has_private_key = HasKeySpec(context);
    list.push_back(std::move(cert));
  });
  Logger::Info("Found " + std::to_string(list.size()) + " installed certificates");
  return list;
}

}  // namespace

std::vector<InstalledCertificate> CertStoreManager::ListInstalledCertificates() {
  ListingFailure ignored;
  return ListOwnCertificates(ignored);
}

std::vector<InstalledCertificate> CertStoreManager::ListInstalledCertificates(ListingFailure& failure) {
  return ListOwnCertificates(failure);
}

namespace {

// What one deletion answered; whether the certificate went is the fresh listing's to say.
struct Deletion {
  bool found = true;
  DWORD error = 0;  // of the open, the deletion or the commit; 0 when each answered success
};

Deletion DeleteByHash(const std::string& thumbprint) {
  Logger::Info("CertStoreManager::RemoveCertificate - Thumbprint: " + thumbprint);
  std::optional<Bytes> hash = HexDecode(thumbprint);
  if (!hash) {
    Logger::Error("Invalid thumbprint: " + thumbprint);
    return {false, static_cast<DWORD>(ERROR_INVALID_PARAMETER)};
  }
  const WritableMyStore store;
  if (!store) {
    Logger::Error("Failed to open certificate store: " + Error(store.error()));
    return {true, store.error()};
  }
  CRYPT_HASH_BLOB hash_blob{static_cast<DWORD>(hash->size()), hash->data()};
  PCCERT_CONTEXT found =
      CertFindCertificateInStore(store.get(), kEncoding, 0, CERT_FIND_SHA1_HASH, &hash_blob, nullptr);
  if (found == nullptr) {
    Logger::Warning("Certificate not found in store");
    return {false, static_cast<DWORD>(CRYPT_E_NOT_FOUND)};
  }
  // The deletion frees the context whether it succeeds or not.
  if (!CertDeleteCertificateFromStore(found)) {
    const DWORD error = GetLastError();
    Logger::Error("Failed to delete certificate: " + Error(error));
    return {true, error};
  }
  // A store kept in a key that cannot be written answers the deletion and refuses its commit
  // (Wine); the certificate is then still there for every later open.
  if (!CertControlStore(store.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr)) {
    const DWORD error = GetLastError();
    Logger::Error("Failed to commit the certificate's deletion: " + Error(error));
    return {true, error};
  }
  return {};
}

// The SHA-1 thumbprints of every certificate a fresh open of the store lists, own or not; a
// certificate that stays without its friendly name has not gone. `failure` as for the listing.
std::vector<std::string> ListedThumbprints(CertStoreManager::ListingFailure& failure) {
  std::vector<std::string> listed;
  EnumerateMyStore(failure, [&listed](PCCERT_CONTEXT context) { listed.push_back(ThumbprintProperty(context)); });
  return listed;
}

// A thumbprint given by a caller may be written in lower case.
bool SameThumbprint(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Lists the store afresh after the deletions: a target still listed stayed, with what its
// deletion answered; a fresh listing that failed saw none of them go.
void Confirm(const std::vector<InstalledCertificate>& targets, const std::vector<Deletion>& deletions,
             CertStoreManager::RemovalReport& report) {
  if (targets.empty()) return;
  CertStoreManager::ListingFailure relisting;
  const std::vector<std::string> listed = ListedThumbprints(relisting);
  for (size_t i = 0; i < targets.size(); ++i) {
    const bool still_listed =
        relisting.failed || std::any_of(listed.begin(), listed.end(), [&](const std::string& thumbprint) {
          return SameThumbprint(thumbprint, targets[i].thumbprint);
        });
    if (!still_listed) {
      if (deletions[i].found) Logger::Info("Certificate removed successfully");
      report.gone.push_back(targets[i]);
      continue;
    }
    const std::uint32_t error = relisting.failed && deletions[i].error == 0 ? relisting.error : deletions[i].error;
    Logger::Error("Certificate still in the store after its removal: " + targets[i].thumbprint + " (error " +
                  std::to_string(error) + ")");
    report.stayed.push_back({targets[i], error});
  }
}

}  // namespace

std::string CertStoreManager::DescribeStayed(const RemovalReport& report) {
  std::string text;
  for (const RemovalReport::Stayed& stayed : report.stayed) {
    if (!text.empty()) text += ", ";
    text += stayed.certificate.thumbprint + " (error " + std::to_string(stayed.error) + ")";
  }
  return text;
}

bool CertStoreManager::RemoveCertificate(const std::string& thumbprint) {
  const StoreWriteLock lock;
  if (!lock) return false;
  const Deletion deletion = DeleteByHash(thumbprint);
  // Nothing of that hash was there (or the text names none): nothing was removed.
  if (!deletion.found) return false;
  InstalledCertificate target;
  target.thumbprint = thumbprint;
  RemovalReport report;
  Confirm({target}, {deletion}, report);
  return report.stayed.empty();
}

bool CertStoreManager::RemoveAllCertificates() {
  RemovalReport ignored;
  return RemoveAllCertificates(ignored);
}

bool CertStoreManager::RemoveAllCertificates(RemovalReport& report) {
  Logger::Info("CertStoreManager::RemoveAllCertificates");
  report = RemoveCertificates([](const InstalledCertificate&) { return true; });
  return report.Complete();
}

CertStoreManager::RemovalReport CertStoreManager::RemoveCertificates(
    const std::function<bool(const InstalledCertificate&)>& chosen) {
  RemovalReport report;
  // From the listing to the one that confirms it no other writer of ours changes the store.
  const StoreWriteLock lock;
  if (!lock) {
    report.listing = {true, lock.error()};
    Logger::Info("Removed 0 certificates");
    return report;
  }
  // A store that cannot be opened is a failure, not a store with nothing to remove; nor is one
  // whose listing stopped early, although what it listed goes.
  const std::vector<InstalledCertificate> list = ListOwnCertificates(report.listing);
  std::vector<InstalledCertificate> targets;
  for (const InstalledCertificate& cert : list) {
    if (chosen(cert)) targets.push_back(cert);
  }
  // One gone since the listing (another program, or the user, removed it meanwhile) is what the
  // removal wants: the fresh listing no longer shows it, so it counts as removed.
  std::vector<Deletion> deletions;
  for (const InstalledCertificate& target : targets) deletions.push_back(DeleteByHash(target.thumbprint));
  Confirm(targets, deletions, report);
  Logger::Info("Removed " + std::to_string(report.gone.size()) + " certificates");
  return report;
}

std::int32_t CertStoreManager::MigrateKspProperties() {
  Logger::Info("CertStoreManager::MigrateKspProperties - checking linked certs");
  const WritableMyStore store;
  if (!store) {
    Logger::Error("MigrateKspProperties - failed to open store: " + Error(store.error()));
    return -1;
  }
  std::int32_t migrated = 0;
  PCCERT_CONTEXT context = nullptr;
  while ((context = CertEnumCertificatesInStore(store.get(), context)) != nullptr) {
    if (!IsOurCertificate(context)) continue;
    DWORD size = 0;
    if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size) ||
        size == 0)
      continue;
    // The structure's texts lie in the same buffer, after it; it is written back as read.
    std::vector<std::uint64_t> buffer(size / sizeof(std::uint64_t) + 1);
    if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(),
                                           &size)) {
      Logger::Warning("MigrateKspProperties - failed to read KPI: " + Error(GetLastError()));
      continue;
    }
    auto* info = reinterpret_cast<CRYPT_KEY_PROV_INFO*>(buffer.data());
    if (info->dwKeySpec == AT_SIGNATURE) continue;
    Logger::Info("MigrateKspProperties - migrating dwKeySpec " + std::to_string(info->dwKeySpec) +
                 " -> AT_SIGNATURE(2)");
    info->dwKeySpec = AT_SIGNATURE;
    if (CertSetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, 0, info)) {
      ++migrated;
    } else {
      Logger::Error("MigrateKspProperties - failed to set KPI: " + Error(GetLastError()));
    }
  }
  if (migrated > 0) CommitStore(store.get(), true);
  if (migrated >= 1) {
    Logger::Info("MigrateKspProperties - migrated " + std::to_string(migrated) +
                 " certificate(s)");
  }
  return migrated;
}

}  // namespace kelvaro
