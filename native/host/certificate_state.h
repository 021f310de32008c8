#pragma once
// The certificate state of one profile as the authenticator channel reports it: the
// `Certificado` map (nombre, dni, organizacion, sesionActiva) from the stored identities and
// user information, the installed own certificates mapped to the profile and the stored token
// expiry; or false when the profile has nothing to show. Never an error.

#include "engine/encodable_value.h"
#include "host/user_type.h"

namespace kelvaro {

engine::EncodableValue QueryCertificateState(UserType type);

}  // namespace kelvaro
