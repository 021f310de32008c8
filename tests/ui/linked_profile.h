#pragma once
// A profile linked in the prefix's real vault and "MY" store as a linking leaves it: the
// identities, the user information and a test certificate installed for the identity. The citizen
// profile ("screen_a") also has a token valid for an hour, so its session is active; the
// professional one ("screen_b") has none, so its session has ended. Forgotten again, with
// whatever the program left of it, when the guard goes. And the "MY" store made to refuse for
// real.

#include "support/scoped_key_access.h"

namespace kelvaro::ui::test {

class LinkedProfile {
 public:
  ~LinkedProfile();
  LinkedProfile(const LinkedProfile&) = delete;
  LinkedProfile& operator=(const LinkedProfile&) = delete;

  // Whether the certificate is in the store, as a second process sees it.
  bool CertificateInstalled() const;

  // The current user's "MY" store cannot be opened while this lives: Wine keeps it under one
  // registry key, and a key whose access list grants nothing cannot be opened.
  static kelvaro::test::ScopedKeyAccess RefuseMyStore();

  struct Profile;

 protected:
  explicit LinkedProfile(const Profile& profile);

 private:
  void Forget() const;

  const Profile& profile_;
};

class LinkedCitizen : public LinkedProfile {
 public:
  LinkedCitizen();
};

class LinkedProfessional : public LinkedProfile {
 public:
  LinkedProfessional();
};

// Whatever linkings left in the vault and the "MY" store: every own certificate with its
// thumbprint mappings, and the entries of both profiles.
void ForgetEveryLinking();

}  // namespace kelvaro::ui::test
