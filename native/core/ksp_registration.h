#pragma once
// Registration of the key storage provider "Veltra KSP" (library veltra_ksp) in the registry:
// the provider definition under HKLM "SYSTEM\CurrentControlSet\Control\Cryptography\Providers"
// and its entry in the CNG key storage provider list under HKLM and HKCU. The installer writes
// these; the program tests them for its status check and writes or deletes them on request.
// Writing under HKLM needs administrator rights; without them the calls fail and say so.

namespace kelvaro {

// True when the key storage provider list entry opens for reading; nothing is logged.
bool IsVeltraKspRegisteredHKCU();
bool IsVeltraKspRegisteredHKLM();

// The provider definition (UM and UM\00010001 with Image, Type, Flags, Functions).
bool RegisterVeltraKsp();
// The provider definition, then the machine-wide list entry.
bool RegisterVeltraKspHKLM();
// The current user's list entry only.
bool RegisterVeltraKspHKCU();
// Deletes the provider definition with everything below it; the list entries stay.
bool UnregisterVeltraKsp();

}  // namespace kelvaro
