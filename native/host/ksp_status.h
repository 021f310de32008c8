#pragma once
// "checkKspStatus": whether "Veltra KSP" is registered for the machine and, when it is, whether
// CNG opens it. The answer is a map; it never is an error.

#include <windows.h>
#include <ncrypt.h>

#include "host/method_dispatcher.h"

namespace kelvaro {

// Opens the provider through CNG and frees it again: the status of the open.
using KspOpenProbe = SECURITY_STATUS (*)();
SECURITY_STATUS OpenVeltraKspOnce();

// The probe is the real open; tests give one that fails, since Wine's CNG opens any name.
void AddKspStatusOperation(channels::MethodDispatcher& dispatcher, KspOpenProbe probe = OpenVeltraKspOnce);

}  // namespace kelvaro
