#pragma once
// Sends the problem report's mail: one POST to the mail-sending service with its HTTP Basic
// credential, blocking the calling thread until the service answers (no time limit of its own
// beyond the transport's). The service's address, credential and the addresses are settings of
// the installation; the credential never reaches a log.

#include <string>

#include "problem_report/report_mail.h"

namespace kelvaro::problem_report {

struct MailSettings {
  std::string base_url;    // "https://host[:port]"
  std::string credential;  // Base64 of the service's key and secret
  MailAddresses addresses;
};

// The settings MailServiceBaseUrl, MailServiceCredential, MailSenderAddress,
// MailRecipientAddress1 and MailRecipientAddress2.
MailSettings MailSettingsFromInstallation();

enum class SendOutcomeKind {
  kSent,        // the service answered 200
  kRefused,     // another status: text "Error <status>: <reason phrase>"
  kUnexpected,  // no answer, or the request could not be made
};

struct SendOutcome {
  SendOutcomeKind kind = SendOutcomeKind::kUnexpected;
  std::string text;  // what the error dialog shows; empty when sent
};

// The error dialog's text when no answer decides.
inline constexpr char kUnexpectedSendError[] = "Ocurrió un error inesperado al enviar el reporte.";

// POSTs `body` (ReportMailBody) to the service's "/v3.1/send".
SendOutcome SendReportMail(const MailSettings& settings, const std::string& body);

}  // namespace kelvaro::problem_report
