#pragma once
// The program's own channel handlers behind the screens' program model: the state queries,
// deactivation, unlinking and "clearOAuthSession" are answered by the program's handlers from the
// prefix's real vault and "MY" store (linked_profile.h puts a profile there); linking and renewal
// stay scripted (they need the browser).

#include <memory>

#include "host/method_dispatcher.h"
#include "screens/screen_test_support.h"
#include "test_host.h"

namespace kelvaro::ui::test {

class RealProgramEnd {
 public:
  RealProgramEnd();

  // Puts the handlers behind `model` (again after each Reset of it).
  void Serve(ProgramModel& model);

 private:
  kelvaro::test::TestHost host_;
  std::shared_ptr<channels::MethodDispatcher> authenticator_, bridge_;
};

}  // namespace kelvaro::ui::test
