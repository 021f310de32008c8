# The installation's named settings (read by GetSetting, core/settings.h). Each one is also a
# CMake cache variable of the same name, empty by default: the value a build falls back to when
# the registry holds none, for example `cmake --preset x64 -DCitizenHostDev=host.example`.
#
# kelvaro_setting(<Name> "<description>"): later components add their settings here, with a
# constant for the name in core/settings.h.

# Host names of the remote identity and signing service (no scheme, no port).
kelvaro_setting(CitizenHostProd "Host of the citizen service, production")
kelvaro_setting(CitizenHostDev "Host of the citizen service, development")
kelvaro_setting(ProfessionalHostProd "Host of the professional service, production")
kelvaro_setting(ProfessionalHostDev "Host of the professional service, development")

# OAuth client registration of the program: the client id of each client profile ("legacy" and
# "qmx2026"), its client secret per environment (Dev: any environment but "prod"), and the
# redirect URI registered for the client (a custom-scheme URI).
kelvaro_setting(OAuthClientIdLegacy "OAuth client id of the client profile legacy")
kelvaro_setting(OAuthClientSecretLegacyDev "OAuth client secret of legacy, development")
kelvaro_setting(OAuthClientSecretLegacyProd "OAuth client secret of legacy, production")
kelvaro_setting(OAuthClientIdQmx2026 "OAuth client id of the client profile qmx2026")
kelvaro_setting(OAuthClientSecretQmx2026Dev "OAuth client secret of qmx2026, development")
kelvaro_setting(OAuthClientSecretQmx2026Prod "OAuth client secret of qmx2026, production")
kelvaro_setting(OAuthRedirectUri "Redirect URI registered for the OAuth client")

# Error-reporting service of the user interface: its address with the project's public key
# ("https://<key>@<host>[:<port>]/<project>").
kelvaro_setting(ErrorReportingDsn "Address and public key of the error-reporting service")

# Mail-sending service of the problem report: its base address ("https://host[:port]"), its HTTP
# Basic credential (Base64 of the service's key and secret), the sender and the two recipients.
kelvaro_setting(MailServiceBaseUrl "Base address of the mail-sending service")
kelvaro_setting(MailServiceCredential "HTTP Basic credential of the mail-sending service")
kelvaro_setting(MailSenderAddress "E-mail address the problem reports are sent from")
kelvaro_setting(MailRecipientAddress1 "First e-mail address the problem reports go to")
kelvaro_setting(MailRecipientAddress2 "Second e-mail address the problem reports go to")
