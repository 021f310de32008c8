/*
 * Builds every piece of the problem report's e-mail from the form and the report context.
 * ReportMailBody is the top: it calls ReportSubject and ReportHtml, which takes the description
 * through DescriptionHtml, and it wraps them with the addresses and Base64 attachments in the
 * service's JSON. DescriptionHtml, MailTextLength and LimitMailText all start from
 * NormalizeLineEnds, so a field's length limit counts the same characters the mail carries. The
 * date and the two information lines are formatted here but reach the mail only through
 * ReportContext.
 */
#include "problem_report/report_mail.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/encoding.h"

namespace kelvaro::problem_report {
namespace {

constexpr std::string_view kLineIndent = "                ";  // 16 blanks
constexpr std::string_view kEndIndent = "              ";     // 14 blanks

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string FormatReportDate(const std::tm& t) {
  char text[32] = {};
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted before printing; the 32-byte
  // buffer holds the 19-character result with room to spare.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string CurrentReportDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return FormatReportDate(local);
}

std::string SystemInformation(std::string_view product_name, std::string_view build_number) {
  return "Windows " + std::string(product_name) + " (Build " + std::string(build_number) + ")";
}

std::string ApplicationInformation(std::string_view version, std::string_view build_number) {
  return "Version: " + std::string(version) + ", Build: " + std::string(build_number);
}

// Example: "a\r\nb\rc\n" becomes "a\nb\nc\n"; a CR LF pair is consumed by skipping the LF after
// the CR.
std::string NormalizeLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // A Windows field ends its lines with CR LF: one line end, not two.
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Counts UTF-8 characters by counting every byte that is not a continuation byte (10xxxxxx).
// Example: "añ\r\n" normalizes to bytes 61 C3 B1 0A, of which three are counted, so the length is
// 3.
std::size_t MailTextLength(std::string_view text) {
  const std::string mail = NormalizeLineEnds(text);
  std::size_t count = 0;
  for (const char c : mail) {
    if (!IsContinuation(static_cast<unsigned char>(c))) ++count;
  }
  return count;
}

std::string LimitMailText(std::string_view text, std::size_t max_characters) {
  std::string mail = NormalizeLineEnds(text);
  std::size_t count = 0;
  for (size_t i = 0; i < mail.size(); ++i) {
    if (IsContinuation(static_cast<unsigned char>(mail[i]))) continue;
    // The cut is made only at a byte that starts a character, so a multi-byte character is never
    // split. Example with max 2 and "añb" (61 C3 B1 62): the counts reach 2 after C3, B1 is
    // skipped, and at 62 the string is resized to 3 bytes, "añ". With max 0 the cut falls at the
    // first starting byte.
    if (count == max_characters) {
      mail.resize(i);
      break;
    }
    ++count;
  }
  return mail;
}

std::string DescriptionHtml(std::string_view description) {
  // Escaping comes before the line ends turn into "<br/>", so the inserted tags are not escaped
  // themselves.
  const std::string escaped = HtmlEscape(NormalizeLineEnds(description));
  std::string out;
  out.reserve(escaped.size());
  for (const char c : escaped) {
    if (c == '\n') {
      out += "<br/>";
    } else {
      out += c;
    }
  }
  return out;
}

std::string ReportSubject(const ReportForm& form, const ReportContext& context) {
  return "Kelvaro Windows - REPORTE USUARIO (" + form.name + ") [" + context.date + "]";
}

std::string ReportHtml(const ReportForm& form, const ReportContext& context,
                       std::size_t attachment_count) {
  // The form's fields are escaped; the date and the two information lines are inserted as they
  // are. Without attachments the last element is empty, so the HTML ends with a line holding only
  // the indent.
  const std::string lines[] = {
      "<b>Fecha del Reporte:</b> " + context.date + "<br/>",
      "<p><b>Nombre Usuario:</b> " + HtmlEscape(form.name) + "</p>",
      "<p><b>Email Usuario:</b> " + HtmlEscape(form.email) + "</p>",
      "<p><b>Resumen Problema:</b> " + HtmlEscape(form.summary) + "</p>",
      "<hr>",
      "<p><b>Información del sistema:</b><br/>" + context.system_info + "</p>",
      "<p><b>Información de la aplicación:</b><br/>" + context.application_info + "</p>",
      "<hr>",
      "<p><b>Información aportada por el usuario (Descripción):</b><br/>" +
          DescriptionHtml(form.description) + "</p>",
      attachment_count > 0 ? "<hr><p><b>Archivos adjuntos:</b> " +
                                 std::to_string(attachment_count) + " archivo(s) de log</p>"
                           : std::string(),
  };
  std::string html;
  for (const std::string& line : lines) {
    // Lines are joined with LF, each after 16 blanks, and the whole ends with LF and 14 blanks.
    if (!html.empty()) html += '\n';
    html.append(kLineIndent).append(line);
  }
  html += '\n';
  html.append(kEndIndent);
  return html;
}

std::string ReportMailBody(const ReportForm& form, const ReportContext& context,
                           const MailAddresses& addresses,
                           const std::vector<MailAttachment>& attachments) {
  using Json = nlohmann::ordered_json;
  // ordered_json keeps members in insertion order, which gives the member order the header
  // promises.
  Json message;
  message["From"] = {{"Email", addresses.sender}, {"Name", "Kelvaro"}};
  message["To"] = Json::array();
  for (const std::string& recipient : addresses.recipients) {
    message["To"].push_back({{"Email", recipient}, {"Name", "Soporte Veltra"}});
  }
  message["Subject"] = ReportSubject(form, context);
  message["HTMLPart"] = ReportHtml(form, context, attachments.size());
  if (!attachments.empty()) {
    Json list = Json::array();
    for (const MailAttachment& attachment : attachments) {
      // The attachment's text is copied byte for byte into Bytes for Base64Encode.
      const Bytes bytes(attachment.text.begin(), attachment.text.end());
      list.push_back({{"ContentType", "text/plain"},
                      {"Filename", attachment.filename},
                      {"Base64Content", Base64Encode(bytes)}});
    }
    message["Attachments"] = std::move(list);
  }
  Json body;
  body["Messages"] = Json::array({std::move(message)});
  // A field holding bytes that are not UTF-8 must not stop the report.
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kelvaro::problem_report
