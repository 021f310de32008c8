/*
 * Turns a certificate given as Base64 or DER into a CertificateInfo through CryptoAPI.
 * ParseCertificateFromBase64 decodes the text with DecodeBase64 and hands the bytes to
 * ParseCertificateFromDER. That method opens a certificate context, reads the display and X.500
 * names, the serial and the validity, then splits the subject's display name with
 * ExtractPersonalData, which is built on ExtractDni. Each step logs what it did; a failure is
 * logged and gives an empty optional, so the chain stops at the first one. Nothing is shared
 * between calls.
 */
#include "core/cert_parser.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <vector>

#include "core/cert_names.h"
#include "core/crypt_handles.h"
#include "core/hex_text.h"
#include "core/logger.h"

namespace kelvaro {
namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// FILETIME of 1970-01-01 00:00:00 UTC.
constexpr std::int64_t kUnixEpochFileTime = 116444736000000000LL;
// FILETIME counts 100-nanosecond intervals, 10,000,000 to the second.
constexpr std::int64_t kTicksPerSecond = 10000000LL;

// Joins the two halves into one count, moves its origin to 1970, then divides and multiplies by
// 10,000,000 to drop the part below a second: 1.5 s after the epoch gives 10,000,000. Division
// truncates toward zero, so 1.5 s before it gives -10,000,000.
std::int64_t ToUnixTicks(const FILETIME& time) {
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - kUnixEpochFileTime) / kTicksPerSecond * kTicksPerSecond;
}

// Windows keeps the serial number least significant byte first.
std::string SerialText(const CRYPT_INTEGER_BLOB& serial) {
  // Stored bytes 01 02 AB become AB 02 01 before hex encoding; leading zero bytes are kept.
  Bytes bytes(serial.pbData, serial.pbData + serial.cbData);
  std::reverse(bytes.begin(), bytes.end());
  return HexEncode(bytes, false);
}

// The six characters isspace accepts in the C locale, tested without a locale; bytes of UTF-8
// sequences never match, so letters such as Ñ stay inside words.
bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::optional<Bytes> CertParser::DecodeBase64(std::string_view text) {
  Logger::Info("CertParser::DecodeBase64 - Decoding " + std::to_string(text.size()) + " chars");
  if (text.empty()) {
    Logger::Error("Base64 string is empty");
    return std::nullopt;
  }
  const std::wstring wide = Utf8ToWide(text);
  DWORD size = 0;
  // A length of 0 makes the API read up to the terminating zero; the null output buffer asks for
  // the size only.
  if (!CryptStringToBinaryW(wide.c_str(), 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                            nullptr)) {
    Logger::Error("CryptStringToBinaryW failed to get size: " + std::to_string(GetLastError()));
    return std::nullopt;
  }
  Bytes bytes(size, 0);
  DWORD written = size;
  if (!CryptStringToBinaryW(wide.c_str(), 0, CRYPT_STRING_BASE64, bytes.data(), &written,
                            nullptr, nullptr)) {
    Logger::Error("CryptStringToBinaryW failed: " + std::to_string(GetLastError()));
    return std::nullopt;
  }
  // The size query may estimate; trailing zero bytes would become part of the certificate's
  // encoding and change its thumbprint, so only what was written is returned.
  if (written < bytes.size()) bytes.resize(written);
  Logger::Info("Base64 decoded successfully: " + std::to_string(written) + " bytes");
  return bytes;
}

std::optional<CertificateInfo> CertParser::ParseCertificateFromBase64(std::string_view text) {
  Logger::Info("CertParser::ParseCertificateFromBase64");
  const std::optional<Bytes> der = DecodeBase64(text);
  if (!der) {
    Logger::Error("Failed to decode Base64 certificate");
    return std::nullopt;
  }
  return ParseCertificateFromDER(*der);
}

std::optional<CertificateInfo> CertParser::ParseCertificateFromDER(const Bytes& der) {
  Logger::Info("CertParser::ParseCertificateFromDER - Parsing " + std::to_string(der.size()) +
               " bytes");
  if (der.empty()) {
    Logger::Error("DER data is empty");
    return std::nullopt;
  }
  // The context is held by UniqueCertContext and cert below points into it, so both last until
  // this function returns.
  const UniqueCertContext context(
      CertCreateCertificateContext(kEncoding, der.data(), static_cast<DWORD>(der.size())));
  if (!context) {
    Logger::Error("CertCreateCertificateContext failed: " + std::to_string(GetLastError()));
    return std::nullopt;
  }
  const CERT_INFO& cert = *context.get()->pCertInfo;

  CertificateInfo info;
  info.der = der;
  info.subject_cn = CertSimpleDisplayName(context.get(), false);
  info.subject = CertX500Name(cert.Subject);
  info.issuer_cn = CertSimpleDisplayName(context.get(), true);
  info.issuer = CertX500Name(cert.Issuer);
  info.serial_number = SerialText(cert.SerialNumber);
  info.not_before = ToUnixTicks(cert.NotBefore);
  info.not_after = ToUnixTicks(cert.NotAfter);
  // info is fresh here, so without a DNI surnames and name stay empty.
  ExtractPersonalData(info.subject_cn, info.dni, info.surnames, info.name);

  Logger::Info("Certificate parsed successfully");
  Logger::Info("  Subject CN: " + info.subject_cn);
  Logger::Info("  Issuer CN: " + info.issuer_cn);
  Logger::Info("  Serial: " + info.serial_number);
  Logger::Info("  DNI: " + info.dni);
  Logger::Info("  Name: " + info.name);
  Logger::Info("  Surnames: " + info.surnames);
  return info;
}

// The length is checked first so that indexes 0 to 8 exist: "12345678Z NAME" gives "12345678Z",
// while "1234567Z" or a lower-case z gives empty.
std::string CertParser::ExtractDni(std::string_view subjectCn) {
  // The same test as the pattern ^([0-9]{8}[A-Z]): ASCII only, case-sensitive, at the start.
  bool match = subjectCn.size() >= 9;
  for (size_t i = 0; match && i < 8; ++i) match = subjectCn[i] >= '0' && subjectCn[i] <= '9';
  if (match) match = subjectCn[8] >= 'A' && subjectCn[8] <= 'Z';
  if (!match) {
    Logger::Warning("Could not extract DNI from subject CN: " + std::string(subjectCn));
    return {};
  }
  return std::string(subjectCn.substr(0, 9));
}

void CertParser::ExtractPersonalData(std::string_view subjectCn, std::string& dni,
                                     std::string& surnames, std::string& name) {
  dni = ExtractDni(subjectCn);
  if (!dni.empty()) {
    // Splits what follows the nine characters on runs of ASCII space: "12345678Z SURNAME1 SURNAME2
    // NAME" gives name NAME and surnames "SURNAME1 SURNAME2" joined by one space. A single word
    // becomes the name with surnames cleared; no words leave both untouched.
    const std::string_view rest = subjectCn.substr(dni.size());
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < rest.size()) {
      while (i < rest.size() && IsAsciiSpace(rest[i])) ++i;
      const size_t start = i;
      while (i < rest.size() && !IsAsciiSpace(rest[i])) ++i;
      if (i > start) words.push_back(rest.substr(start, i - start));
    }
    if (!words.empty()) {
      name = std::string(words.back());
      surnames.clear();
      for (size_t w = 0; w + 1 < words.size(); ++w) {
        if (w > 0) surnames += ' ';
        surnames += words[w];
      }
    }
  }
  // Logged whether or not a DNI was found.
  Logger::Info("Extracted - DNI: " + dni + ", Surnames: " + surnames + ", Name: " + name);
}

}  // namespace kelvaro
