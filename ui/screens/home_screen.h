#pragma once
// The application's home: the widget kit's surface with the certificates screen as its first
// page, drawn into the engine's frames and fed the view's input. It follows the application's
// life cycle (resume) and changes of language (everything is built again).

#include <memory>
#include <string>

#include "app/screen.h"
#include "screens/certificados_screen.h"
#include "screens/loop_widget_host.h"

namespace kelvaro::ui {

class HomeScreen final : public Screen {
 public:
  // asset_root: the folder holding "assets\...".
  HomeScreen(AppContext& context, std::wstring asset_root, CertificadosDependencies dependencies, ProcessEnd end);
  ~HomeScreen() override;

  void Draw(const KelvaroFrame& frame) override;
  void OnInput(const KelvaroInputEvent& event) override;
  void onLifecycle(bool resumed);

  widgets::Surface& surface() { return surface_; }
  CertificadosScreen& certificados() { return screen_; }

 private:
  AppContext& context_;
  LoopWidgetHost host_;
  widgets::Resources resources_;
  widgets::Surface surface_;
  CertificadosScreen screen_;
  bool first_frame_drawn_ = false;
};

}  // namespace kelvaro::ui
