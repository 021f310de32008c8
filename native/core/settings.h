#pragma once
// Named settings of the installation: the service hosts, client registrations, addresses and
// the like are never literals in the code. A setting is read from the REG_SZ value of its name
// under HKEY_LOCAL_MACHINE "SOFTWARE\Veltra\Kelvaro\Settings" (64-bit registry view, so the
// 32-bit sign bridge sees what the 64-bit program sees), written by the installer; when that
// value is missing, empty or not REG_SZ, the value the build was configured with (the CMake
// cache variable of the same name); else empty.
//
// Plain registry reads, no state, no logging: callers whose setting comes back empty fail with a
// logged message of their own that names the setting.
//
// A new setting: add `kelvaro_setting(<Name> "<description>")` to native/core/settings.cmake and a
// constant for its name below.

#include <string>
#include <string_view>

namespace kelvaro {

// Host names of the remote identity and signing service, without scheme or port.
inline constexpr std::string_view kCitizenHostProd = "CitizenHostProd";
inline constexpr std::string_view kCitizenHostDev = "CitizenHostDev";
inline constexpr std::string_view kProfessionalHostProd = "ProfessionalHostProd";
inline constexpr std::string_view kProfessionalHostDev = "ProfessionalHostDev";

// OAuth client registration: the client id of each client profile ("legacy", "qmx2026"), its
// secret for development (any environment but "prod") and for production, and the redirect URI
// registered for the client. The secrets are never logged.
inline constexpr std::string_view kOAuthClientIdLegacy = "OAuthClientIdLegacy";
inline constexpr std::string_view kOAuthClientSecretLegacyDev = "OAuthClientSecretLegacyDev";
inline constexpr std::string_view kOAuthClientSecretLegacyProd = "OAuthClientSecretLegacyProd";
inline constexpr std::string_view kOAuthClientIdQmx2026 = "OAuthClientIdQmx2026";
inline constexpr std::string_view kOAuthClientSecretQmx2026Dev = "OAuthClientSecretQmx2026Dev";
inline constexpr std::string_view kOAuthClientSecretQmx2026Prod = "OAuthClientSecretQmx2026Prod";
inline constexpr std::string_view kOAuthRedirectUri = "OAuthRedirectUri";

// Error-reporting service of the user interface: "https://<public key>@<host>[:<port>]/<project>".
inline constexpr std::string_view kErrorReportingDsn = "ErrorReportingDsn";

// Mail-sending service of the problem report: base address ("https://host[:port]"), its HTTP
// Basic credential (never logged), the sender's and the two recipients' e-mail addresses.
inline constexpr std::string_view kMailServiceBaseUrl = "MailServiceBaseUrl";
inline constexpr std::string_view kMailServiceCredential = "MailServiceCredential";
inline constexpr std::string_view kMailSenderAddress = "MailSenderAddress";
inline constexpr std::string_view kMailRecipientAddress1 = "MailRecipientAddress1";
inline constexpr std::string_view kMailRecipientAddress2 = "MailRecipientAddress2";

// The setting's value (UTF-8), or empty.
std::string GetSetting(std::string_view name);

}  // namespace kelvaro
