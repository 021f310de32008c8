/*
 * HomeScreen owns the host, the resources, the surface and the certificates screen, and the member
 * order matters: the surface is built on the host and resources, and the screen on the surface.
 * The constructor pushes the screen's page and then registers a full rebuild for language changes.
 * Drawing and input go straight to the surface.
 */
#include "screens/home_screen.h"

namespace kelvaro::ui {

HomeScreen::HomeScreen(AppContext& context, std::wstring asset_root, CertificadosDependencies dependencies,
                       ProcessEnd end)
    : context_(context),
      host_([&context] { context.requestFrame(); }),
      resources_(std::move(asset_root)),
      surface_(host_, resources_),
      screen_(context, surface_, std::move(dependencies), std::move(end)) {
  surface_.PushPage(screen_.page());
  screen_.create();
  // The rebuild captures this, which is why the destructor clears it.
  context_.translations().setRebuild([this] { screen_.rebuildAll(); });
  context_.requestFrame();
}

HomeScreen::~HomeScreen() { context_.translations().setRebuild({}); }

void HomeScreen::Draw(const KelvaroFrame& frame) {
  surface_.Draw(frame);
  // afterFirstFrame is scheduled only once, after the first draw.
  if (!first_frame_drawn_) {
    first_frame_drawn_ = true;
    // A weak reference, so the callback does nothing if the state is gone before it runs.
    std::weak_ptr<CertificadosState> state = screen_.state().weak_from_this();
    context_.addPostFrameCallback([state] {
      if (auto s = state.lock()) s->afterFirstFrame();
    });
  }
}

void HomeScreen::OnInput(const KelvaroInputEvent& event) { surface_.HandleInput(event); }

void HomeScreen::onLifecycle(bool resumed) {
  if (resumed) screen_.state().onResumed();
}

}  // namespace kelvaro::ui
