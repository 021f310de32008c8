/*
 * Tests CertParser, which turns a certificate given as Base64 or DER into a CertificateInfo and
 * splits a subject common name into identity number, surnames and name. Each test holds a
 * DebugOutputCapture while it calls the parser, then checks the fields and the logger lines the
 * call wrote. Logged matches a line by its exact ending, and LoggedPrefix matches a level and the
 * start of a message anywhere in a line. Certificates come from TestCertificateDer, which gives
 * empty bytes when the suite's set-up step has not produced them.
 */
#include "core/cert_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/encoding.h"
#include "support/debug_output_capture.h"
#include "support/test_certificates.h"

namespace kelvaro {
namespace {

using test::DebugOutputCapture;
using test::TestCertificateDer;

// True when a captured logger line ends with "[level] text".
bool Logged(const DebugOutputCapture& capture, const std::string& level, const std::string& text) {
  // With level "INFO" and text "X" the tail is "[INFO] X\n", so a line ending "[INFO] X more\n"
  // does not match.
  const std::string tail = "[" + level + "] " + text + "\n";
  for (const auto& line : capture.Texts()) {
    // The size check comes first so that the start position line.size() - tail.size() cannot wrap
    // below zero.
    if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  }
  return false;
}

bool LoggedPrefix(const DebugOutputCapture& capture, const std::string& level,
                  const std::string& prefix) {
  for (const auto& line : capture.Texts()) {
    // Only the start of the message is fixed, so lines that go on with a Windows error code still
    // match. The "] " requires a closing bracket right before the level.
    if (line.find("] [" + level + "] " + prefix) != std::string::npos) return true;
  }
  return false;
}

TEST(CertParserTest, HolderCertificateGivesEveryField) {
  const Bytes der = TestCertificateDer("holder");
  // Empty bytes mean the certificate files were never generated, and the test stops before it
  // parses anything.
  ASSERT_FALSE(der.empty()) << "test certificates missing: run the suite's set-up step";
  DebugOutputCapture capture;
  // Through Base64, as the identity service delivers it.
  const auto info = CertParser::ParseCertificateFromBase64(Base64Encode(der));
  ASSERT_TRUE(info.has_value());

  EXPECT_EQ(info->subject_cn, "99999999R MU\xC3\x91OZ IB\xC3\x81\xC3\x91""EZ JOS\xC3\x89");
  EXPECT_EQ(info->subject, "C=ES, O=Veltra Pruebas, OU=Firma Remota, CN=" + info->subject_cn);
  EXPECT_EQ(info->issuer_cn, "Kelvaro Test Root CA");
  EXPECT_EQ(info->issuer, "O=Kelvaro Test, CN=Kelvaro Test Root CA");
  // The encoding carries a zero byte before 0x89: every encoded byte is written.
  EXPECT_EQ(info->serial_number, "0089abcdef0123456789");
  // Times are counted in units of 100 nanoseconds: 1704067200 seconds times 10000000 gives
  // 17040672000000000.
  EXPECT_EQ(info->not_before, 17040672000000000LL);  // 2024-01-01 00:00:00 UTC
  EXPECT_EQ(info->not_after, 1909053296LL * 10000000LL);  // 2030-06-30 12:34:56 UTC
  EXPECT_EQ(info->der, der);
  EXPECT_EQ(info->dni, "99999999R");
  EXPECT_EQ(info->surnames, "MU\xC3\x91OZ IB\xC3\x81\xC3\x91""EZ");
  EXPECT_EQ(info->name, "JOS\xC3\x89");

  // Each expected line is matched by its ending, so whatever stands before the level on a line
  // does not matter.
  EXPECT_TRUE(Logged(capture, "INFO", "CertParser::ParseCertificateFromBase64"));
  EXPECT_TRUE(Logged(capture, "INFO", "Base64 decoded successfully: " + std::to_string(der.size()) + " bytes"));
  EXPECT_TRUE(Logged(capture, "INFO", "CertParser::ParseCertificateFromDER - Parsing " +
                                          std::to_string(der.size()) + " bytes"));
  EXPECT_TRUE(Logged(capture, "INFO", "Certificate parsed successfully"));
  EXPECT_TRUE(Logged(capture, "INFO", "  Serial: 0089abcdef0123456789"));
  EXPECT_TRUE(Logged(capture, "INFO", "  Surnames: " + info->surnames));
}

TEST(CertParserTest, SubjectWithoutCommonNameStillParses) {
  DebugOutputCapture capture;
  const auto info = CertParser::ParseCertificateFromDER(TestCertificateDer("no_cn"));
  ASSERT_TRUE(info.has_value());
  // Windows falls back to the organisational unit for the display name.
  EXPECT_EQ(info->subject_cn, "Sin Nombre Com\xC3\xBAn");
  EXPECT_EQ(info->subject, "C=ES, O=Veltra Pruebas, OU=Sin Nombre Com\xC3\xBAn");
  EXPECT_EQ(info->serial_number, "1234");
  EXPECT_TRUE(info->dni.empty());
  EXPECT_TRUE(info->name.empty());
  EXPECT_TRUE(info->surnames.empty());
  EXPECT_TRUE(Logged(capture, "WARNING", "Could not extract DNI from subject CN: Sin Nombre Com\xC3\xBAn"));
}

TEST(CertParserTest, JunkInputFailsWithItsOwnReason) {
  const Bytes der = TestCertificateDer("holder");
  struct Case {
    const char* what;
    std::string base64;  // used when der is empty
    Bytes der;
    const char* error;   // prefix of the ERROR line
  };
  const std::vector<Case> cases = {
      {"empty Base64", "", {}, "Base64 string is empty"},
      {"not Base64", "@@@ not base64 ###", {}, "CryptStringToBinaryW failed to get size: "},
      {"empty DER", "", {}, "DER data is empty"},
      {"random bytes", "", Bytes{0x30, 0x03, 0x02, 0x01, 0x00, 0xFF, 0x17}, "CertCreateCertificateContext failed: "},
      {"truncated certificate", "", Bytes(der.begin(), der.begin() + der.size() / 2),
       "CertCreateCertificateContext failed: "},
      {"Base64 of text", "aGVsbG8gd29ybGQ=", {}, "CertCreateCertificateContext failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DebugOutputCapture capture;
    // The "empty DER" case has empty der just like the Base64 cases, so its name alone sends it to
    // ParseCertificateFromDER. Every other case with empty der goes through the Base64 path.
    const bool via_der = std::string(c.what) == "empty DER" || !c.der.empty();
    const auto info = via_der ? CertParser::ParseCertificateFromDER(c.der)
                              : CertParser::ParseCertificateFromBase64(c.base64);
    EXPECT_FALSE(info.has_value());
    // On failure, the whole capture is printed so that the reason actually logged can be seen.
    EXPECT_TRUE(LoggedPrefix(capture, "ERROR", c.error)) << capture.All();
  }
  // A decoding failure inside the Base64 path adds its own line after the decoder's.
  DebugOutputCapture capture;
  EXPECT_FALSE(CertParser::ParseCertificateFromBase64("").has_value());
  const auto texts = capture.Texts();
  // At least two lines are needed because the last two are checked. The decoder's own line comes
  // first and the parser's summary comes last.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_NE(texts.back().find("[ERROR] Failed to decode Base64 certificate\n"), std::string::npos);
  EXPECT_NE(texts[texts.size() - 2].find("[ERROR] Base64 string is empty\n"), std::string::npos);
}

TEST(CertParserTest, DecodeBase64ReturnsExactlyTheEncodedBytes) {
  const Bytes der = TestCertificateDer("holder");
  const auto decoded = CertParser::DecodeBase64(Base64Encode(der));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, der);
  // A length that is not a multiple of three ends in padding; nothing may be appended.
  const Bytes odd = {0x01, 0x02, 0x03, 0x04};
  const auto short_decoded = CertParser::DecodeBase64(Base64Encode(odd));
  ASSERT_TRUE(short_decoded.has_value());
  EXPECT_EQ(*short_decoded, odd);
}

TEST(CertParserTest, PersonalDataFollowsTheCommonNameRule) {
  struct Case {
    std::string cn, dni, surnames, name;
    bool warning;
  };
  // The cases show the rule: exactly eight digits and an upper-case letter open the name. The rest
  // is split on ASCII white space, the last word becomes the name and the words before it, joined
  // by single spaces, become the surnames. Any other start gives three empty outputs and a
  // warning.
  const std::vector<Case> cases = {
      {"12345678Z GARCIA LOPEZ JUAN", "12345678Z", "GARCIA LOPEZ", "JUAN", false},
      {"12345678Z  JUAN", "12345678Z", "", "JUAN", false},
      {"12345678ZJUAN", "12345678Z", "", "JUAN", false},
      {"12345678Z", "12345678Z", "", "", false},
      {"12345678Z\tPE\xC3\x91" "A\r\n\v\fRUIZ  ANA  ", "12345678Z", "PE\xC3\x91" "A RUIZ", "ANA", false},
      // A no-break space (bytes beyond ASCII) is no separator.
      {"12345678Z GIL\xC2\xA0ROS", "12345678Z", "", "GIL\xC2\xA0ROS", false},
      {"JUAN GARCIA - 12345678Z", "", "", "", true},
      {"12345678z GARCIA JUAN", "", "", "", true},
      {"1234567890Z GARCIA JUAN", "", "", "", true},
      {" 12345678Z GARCIA JUAN", "", "", "", true},
      {"1234567Z", "", "", "", true},
      {"", "", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cn);
    DebugOutputCapture capture;
    std::string dni, surnames, name;
    // The outputs start empty in each case, so an empty expectation also means the function wrote
    // nothing or an empty string.
    CertParser::ExtractPersonalData(c.cn, dni, surnames, name);
    EXPECT_EQ(dni, c.dni);
    EXPECT_EQ(surnames, c.surnames);
    EXPECT_EQ(name, c.name);
    // ExtractDni must agree with the identity number that ExtractPersonalData gives for the same
    // text.
    EXPECT_EQ(CertParser::ExtractDni(c.cn), c.dni);
    // The warning is expected exactly when the case says so, and the summary line is logged on
    // success and failure alike.
    EXPECT_EQ(Logged(capture, "WARNING", "Could not extract DNI from subject CN: " + c.cn), c.warning);
    EXPECT_TRUE(Logged(capture, "INFO", "Extracted - DNI: " + c.dni + ", Surnames: " + c.surnames +
                                            ", Name: " + c.name));
  }
}

TEST(CertParserTest, WithoutIdentityNumberTheOtherOutputsAreLeftAlone) {
  // The outputs start filled in to show which ones a failed extraction overwrites: only the
  // identity number is cleared, while surnames and name keep their old values.
  std::string dni = "old", surnames = "OLD SURNAMES", name = "OLD";
  CertParser::ExtractPersonalData("NO NUMBER HERE", dni, surnames, name);
  EXPECT_EQ(dni, "");
  EXPECT_EQ(surnames, "OLD SURNAMES");
  EXPECT_EQ(name, "OLD");
}

}  // namespace
}  // namespace kelvaro
