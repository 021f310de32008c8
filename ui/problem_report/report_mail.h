#pragma once
// The problem report's e-mail: the HTML part, the subject and the JSON request body of the
// mail-sending service, from the form's values and what the screen read of the system and the
// application. Pure functions, free of Windows calls.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::problem_report {

// The four fields of the form, as the user typed them (UTF-8).
struct ReportForm {
  std::string name;
  std::string email;
  std::string summary;
  std::string description;
};

// One log file attached to the mail: its file name and its (possibly shortened) text, UTF-8.
struct MailAttachment {
  std::string filename;
  std::string text;
};

// Sender and recipients, from the installation's settings.
struct MailAddresses {
  std::string sender;
  std::string recipients[2];
};

// What the mail says besides the form: the moment of the report and the two information lines.
struct ReportContext {
  std::string date;              // FormatReportDate
  std::string system_info;       // SystemInformation
  std::string application_info;  // ApplicationInformation
};

// The description may be at most this many characters long, counted as the mail carries it.
inline constexpr std::size_t kDescriptionMaxLength = 2000;

// "yyyy-MM-dd HH:mm:ss" of a local time.
std::string FormatReportDate(const std::tm& local_time);
// The current local time in that form.
std::string CurrentReportDate();
// "Windows " + product + " (Build " + build + ")".
std::string SystemInformation(std::string_view product_name, std::string_view build_number);
// "Version: " + version + ", Build: " + build.
std::string ApplicationInformation(std::string_view version, std::string_view build_number);

// Line ends of a multi-line field (CR LF, a lone CR, LF) as one LF each: what the mail carries.
std::string NormalizeLineEnds(std::string_view text);
// The characters (Unicode code points) of the text as the mail carries it.
std::size_t MailTextLength(std::string_view text);
// The text as the mail carries it, cut after `max_characters` characters: what a field with that
// limit keeps of what is typed or pasted into it.
std::string LimitMailText(std::string_view text, std::size_t max_characters = kDescriptionMaxLength);
// The description in the HTML part: escaped, each line end one "<br/>".
std::string DescriptionHtml(std::string_view description);

std::string ReportSubject(const ReportForm& form, const ReportContext& context);
std::string ReportHtml(const ReportForm& form, const ReportContext& context,
                       std::size_t attachment_count);
// The request body: {"Messages": [{"From", "To", "Subject", "HTMLPart"[, "Attachments"]}]}, the
// members in this order, "Attachments" only when there is at least one.
std::string ReportMailBody(const ReportForm& form, const ReportContext& context,
                           const MailAddresses& addresses,
                           const std::vector<MailAttachment>& attachments);

}  // namespace kelvaro::problem_report
