#pragma once
// Turns a certificate as the remote identity service delivers it (Base64 of the DER encoding)
// into the record that the store manager installs and that the linking and diagnostic code
// logs. Parsing goes through the Windows CryptoAPI; nothing is kept between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/encoding.h"

namespace kelvaro {

// One parsed certificate; texts are UTF-8 and may be empty.
struct CertificateInfo {
  std::string subject_cn;     // subject's simple display name
  std::string subject;        // whole subject as an X.500 string
  std::string issuer_cn;      // issuer's simple display name
  std::string issuer;         // whole issuer as an X.500 string
  std::string serial_number;  // every encoded byte, most significant first, lower-case hex
  // Validity in 100-nanosecond units since 1970-01-01 00:00:00 UTC, whole seconds only.
  std::int64_t not_before = 0;
  std::int64_t not_after = 0;
  Bytes der;                  // the encoded certificate exactly as parsed
  // Holder data read from subject_cn by the authority's rule ("<DNI> <SURNAMES...> <NAME>").
  std::string dni;
  std::string name;
  std::string surnames;
};

class CertParser {
 public:
  CertParser() = delete;

  // Plain Base64 (no header lines); absent, with the reason logged, on failure.
  static std::optional<Bytes> DecodeBase64(std::string_view text);
  static std::optional<CertificateInfo> ParseCertificateFromBase64(std::string_view text);
  static std::optional<CertificateInfo> ParseCertificateFromDER(const Bytes& der);

  // Eight ASCII digits and an upper-case letter A-Z at the very start, else empty (WARNING).
  static std::string ExtractDni(std::string_view subjectCn);
  // dni from ExtractDni; when there is one, the last word after it is the name and the words
  // before that the surnames. Without a dni, surnames and name are left as they were.
  static void ExtractPersonalData(std::string_view subjectCn, std::string& dni,
                                  std::string& surnames, std::string& name);
};

}  // namespace kelvaro
