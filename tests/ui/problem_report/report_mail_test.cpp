/*
 * Checks the JSON body of the report mail against a golden string. The body holds the sender and
 * each recipient, and a subject with the user's name and the report date. It also holds an HTML
 * part built from the form and context, with escaping and line breaks. When log texts are given, a
 * count line and an Attachments array of Base64 text/plain entries are added. DescriptionHtml's
 * line-end handling is checked too. MailTextLength and LimitMailText are checked as well; both
 * count characters as the mail carries them rather than bytes.
 */
#include "problem_report/report_mail.h"

#include <gtest/gtest.h>

namespace kelvaro::problem_report {
namespace {

const MailAddresses kAddresses{"from@kelvaro.test", {"one@kelvaro.test", "two@kelvaro.test"}};

ReportContext Context() {
  // tm_year counts from 1900 and tm_mon from zero; FormatReportDate turns these fields into the
  // date seen in the subject and the HTML.
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 6;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  return {FormatReportDate(t), SystemInformation("Windows 10 Pro", "19045"),
          ApplicationInformation("1.2.3", "45")};
}

TEST(ReportMailBody, GoldenWithoutAttachments) {
  // The name's angle brackets stay raw in the JSON subject but are escaped in the HTML. The
  // description's CR LF, ampersand and apostrophes exercise DescriptionHtml.
  const ReportForm form{"Ane <Etxe>", "ane@example.test", "No firma", "Primera línea\r\nsegunda & 'fin'"};
  const std::string expected =
      R"({"Messages":[{"From":{"Email":"from@kelvaro.test","Name":"Kelvaro"},)"
      R"("To":[{"Email":"one@kelvaro.test","Name":"Soporte Veltra"},{"Email":"two@kelvaro.test","Name":"Soporte Veltra"}],)"
      R"("Subject":"Kelvaro Windows - REPORTE USUARIO (Ane <Etxe>) [2026-12-06 09:05:07]",)"
      R"("HTMLPart":")"
      R"(                <b>Fecha del Reporte:</b> 2026-12-06 09:05:07<br/>\n)"
      R"(                <p><b>Nombre Usuario:</b> Ane &lt;Etxe&gt;</p>\n)"
      R"(                <p><b>Email Usuario:</b> ane@example.test</p>\n)"
      R"(                <p><b>Resumen Problema:</b> No firma</p>\n)"
      R"(                <hr>\n)"
      R"(                <p><b>Información del sistema:</b><br/>Windows Windows 10 Pro (Build 19045)</p>\n)"
      R"(                <p><b>Información de la aplicación:</b><br/>Version: 1.2.3, Build: 45</p>\n)"
      R"(                <hr>\n)"
      R"(                <p><b>Información aportada por el usuario (Descripción):</b><br/>Primera línea<br/>segunda &amp; &#39;fin&#39;</p>\n)"
      R"(                \n)"
      R"(              "}]})";
  // An empty attachment list gives neither a count line nor an Attachments key.
  EXPECT_EQ(ReportMailBody(form, Context(), kAddresses, {}), expected);
}

TEST(ReportMailBody, AttachmentsFollowTheHtmlPartAndAreCounted) {
  const ReportForm form{"a", "b", "c", "d"};
  const std::string body = ReportMailBody(form, Context(), kAddresses,
                                          {{"veltra_ksp_debug.log", "ñ\n"}, {"veltra_windows.log", "x"}});
  // Attachments keep the order they are given in, and each carries the Base64 of its text's bytes.
  EXPECT_NE(body.find(R"(<hr><p><b>Archivos adjuntos:</b> 2 archivo(s) de log</p>\n              ",)"
                      R"("Attachments":[{"ContentType":"text/plain","Filename":"veltra_ksp_debug.log","Base64Content":"w7EK"},)"
                      R"({"ContentType":"text/plain","Filename":"veltra_windows.log","Base64Content":"eA=="}]}]})"),
            std::string::npos)
      << body;
}

TEST(ReportMailText, LineEndsBecomeOneBreakEach) {
  const struct {
    const char* typed;
    const char* html;
  } cases[] = {
      {"a\nb", "a<br/>b"},
      {"a\r\nb", "a<br/>b"},
      {"a\rb", "a<br/>b"},
      {"a\r\n\r\nb\n", "a<br/><br/>b<br/>"},
      {"<x> & \"y\"", "&lt;x&gt; &amp; &quot;y&quot;"},
  };
  // CR LF, a lone CR and a lone LF each give one break. A double quote becomes &quot; here, while
  // the golden body shows an apostrophe as &#39;.
  for (const auto& c : cases) EXPECT_EQ(DescriptionHtml(c.typed), c.html) << c.typed;
}

TEST(ReportMailText, LimitCountsCharactersAsTheMailCarriesThem) {
  const std::string line_ends = std::string(999, 'a') + "\r\n" + std::string(1000, 'b');
  // 999 + 1 + 1000 = 2000 characters.
  EXPECT_EQ(MailTextLength(line_ends), 2000u);  // CR LF is one line end
  // At exactly the default limit nothing is dropped, but CR LF is stored as a single LF.
  EXPECT_EQ(LimitMailText(line_ends), std::string(999, 'a') + "\n" + std::string(1000, 'b'));
  // The 2001st character, the trailing c, is the one dropped.
  EXPECT_EQ(LimitMailText(line_ends + "c"), std::string(999, 'a') + "\n" + std::string(1000, 'b'));
  std::string accents;
  for (int i = 0; i < 2001; ++i) accents += "é";  // two bytes, one character
  EXPECT_EQ(MailTextLength(accents), 2001u);
  // 2001 two-byte characters are cut to 2000 characters, which is 4000 bytes.
  EXPECT_EQ(LimitMailText(accents).size(), 4000u);
  // With a limit of 1, all four bytes of the emoji are kept, because they form one character.
  EXPECT_EQ(LimitMailText("\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");  // a pair is one character
}

}  // namespace
}  // namespace kelvaro::problem_report
