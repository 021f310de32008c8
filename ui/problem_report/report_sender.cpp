#include "problem_report/report_sender.h"

#include "core/http_post.h"
#include "core/logger.h"
#include "core/settings.h"
#include "core/veltra_api_client.h"

namespace kelvaro::problem_report {
namespace {

constexpr char kTag[] = "ProblemReport";

// Every failure before the service gives a status ends here, with the fixed dialog text.
SendOutcome Unexpected() { return {SendOutcomeKind::kUnexpected, kUnexpectedSendError}; }

// The name of the first setting the sender cannot do without that is empty, else nothing.
const char* MissingSetting(const MailSettings& settings) {
  // Only the first empty setting in this order is named in the log; e.g. with both the credential
  // and the sender empty, only MailServiceCredential is reported.
  if (settings.base_url.empty()) return "MailServiceBaseUrl";
  if (settings.credential.empty()) return "MailServiceCredential";
  if (settings.addresses.sender.empty()) return "MailSenderAddress";
  if (settings.addresses.recipients[0].empty()) return "MailRecipientAddress1";
  if (settings.addresses.recipients[1].empty()) return "MailRecipientAddress2";
  return nullptr;
}

}  // namespace

MailSettings MailSettingsFromInstallation() {
  MailSettings settings;
  settings.base_url = GetSetting(kMailServiceBaseUrl);
  settings.credential = GetSetting(kMailServiceCredential);
  settings.addresses.sender = GetSetting(kMailSenderAddress);
  settings.addresses.recipients[0] = GetSetting(kMailRecipientAddress1);
  settings.addresses.recipients[1] = GetSetting(kMailRecipientAddress2);
  return settings;
}

SendOutcome SendReportMail(const MailSettings& settings, const std::string& body) {
  if (const char* missing = MissingSetting(settings)) {
    Logger::Error(std::string("[") + kTag + "] The setting " + missing +
                  " is empty - the problem report cannot be sent");
    return Unexpected();
  }
  // rfind with position 0 only matches at the start, so this is a prefix test.
  if (settings.base_url.rfind("https://", 0) != 0) {
    Logger::Error(std::string("[") + kTag + "] The setting MailServiceBaseUrl is not an https:// address");
    return Unexpected();
  }
  std::wstring host, path;
  std::uint16_t port = 0;
  VeltraApiClient::ParseUrl(settings.base_url, host, port, path);
  // A host left empty or a port of 0 after parsing counts as an unusable address; the parsed path
  // plays no part, since the post always goes to "/v3.1/send".
  if (host.empty() || port == 0) {
    Logger::Error(std::string("[") + kTag + "] The setting MailServiceBaseUrl holds no host and port");
    return Unexpected();
  }
  // The service's address, its credential and the mail's addresses are settings that stay out
  // of the log, which the next report attaches.
  Logger::Info(std::string("[") + kTag + "] Sending the report to the mail service "
               "(Authorization: Basic [REDACTED], " + std::to_string(body.size()) + " bytes)");
  // The stored credential is already Base64, so it is put after "Basic " unchanged.
  const HttpPostAnswer answer = PostOverProxyStrategies(
      host, port, L"/v3.1/send",
      {{"Authorization", "Basic " + settings.credential}, {"Content-Type", "application/json"}},
      body, kTag);
  if (!answer.answered) {
    Logger::Error(std::string("[") + kTag + "] No answer from the mail service (code=" +
                  std::to_string(answer.error) + ")");
    return Unexpected();
  }
  Logger::Info(std::string("[") + kTag + "] Mail service answered " + std::to_string(answer.status));
  // Only exactly 200 counts as sent; any other status, 201 or 204 among them, is kRefused with
  // text like "Error 401: <reason phrase>".
  if (answer.status == 200) return {SendOutcomeKind::kSent, {}};
  return {SendOutcomeKind::kRefused,
          "Error " + std::to_string(answer.status) + ": " + answer.reason};
}

}  // namespace kelvaro::problem_report
