#pragma once
// The program's own channel handlers behind the screens' program model: the state queries,
// deactivation, unlinking and "clearOAuthSession" are answered by the program's handlers from the
// prefix's real vault and "MY" store; linking and renewal stay scripted (they need the browser).
// With a citizen profile linked there as a linking leaves it, and the "MY" store made to refuse
// for real.

#include <memory>
#include <string>

#include "host/method_dispatcher.h"
#include "screens/screen_test_support.h"
#include "support/scoped_key_access.h"
#include "test_host.h"

namespace kelvaro::ui::test {

class RealProgramEnd {
 public:
  RealProgramEnd();
  // Forgets what LinkCitizen left in the stores.
  ~RealProgramEnd();
  RealProgramEnd(const RealProgramEnd&) = delete;
  RealProgramEnd& operator=(const RealProgramEnd&) = delete;

  // Puts the handlers behind `model` (again after each Reset of it).
  void Serve(ProgramModel& model);
  // The identities, the user information and a token valid for an hour, and the certificate
  // "screen_a" installed for the identity: the citizen's session is active.
  void LinkCitizen();
  // Whether the certificate is in the store, as a second process sees it.
  bool CitizenCertificateInstalled() const;

  // The current user's "MY" store cannot be opened while this lives: Wine keeps it under one
  // registry key, and a key whose access list grants nothing cannot be opened.
  static kelvaro::test::ScopedKeyAccess RefuseMyStore();

 private:
  void Forget();

  kelvaro::test::TestHost host_;
  std::shared_ptr<channels::MethodDispatcher> authenticator_, bridge_;
};

}  // namespace kelvaro::ui::test
