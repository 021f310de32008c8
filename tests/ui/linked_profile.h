#pragma once
// A citizen profile linked in the prefix's real vault and "MY" store as a linking leaves it: the
// identities, the user information, a token valid for an hour, and the test certificate
// "screen_a" installed for the identity, so the profile's session is active. Forgotten again,
// with whatever the program left of it, when the guard goes. And the "MY" store made to refuse
// for real.

#include "support/scoped_key_access.h"

namespace kelvaro::ui::test {

class LinkedCitizen {
 public:
  LinkedCitizen();
  ~LinkedCitizen();
  LinkedCitizen(const LinkedCitizen&) = delete;
  LinkedCitizen& operator=(const LinkedCitizen&) = delete;

  // Whether the certificate is in the store, as a second process sees it.
  bool CertificateInstalled() const;

  // The current user's "MY" store cannot be opened while this lives: Wine keeps it under one
  // registry key, and a key whose access list grants nothing cannot be opened.
  static kelvaro::test::ScopedKeyAccess RefuseMyStore();

 private:
  static void Forget();
};

}  // namespace kelvaro::ui::test
