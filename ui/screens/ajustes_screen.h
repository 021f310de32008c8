#pragma once
// The settings page drawn with the widget kit, over AjustesState. The certificates screen opens
// it as a new page:
//   surface.PushPage(MakeAjustesScreen(context));
// Going back (the top bar) closes it, the state with it, and runs `reload_certificados`.

#include <memory>

#include "app/app_tree.h"
#include "screens/ajustes_state.h"
#include "screens/deactivate_and_exit.h"
#include "widgets/kit.h"

namespace kelvaro::ui {

struct AjustesOptions {
  reporting::ReportingClient* reporting = nullptr;  // null: appStartState's client
  AjustesState::ProcessExit exit;                   // null: ends the process
  AjustesState::ClearUser clear_user;               // null: AppPrefsManager's
  // The problem report's page (null: MakeReportarProblemaScreen with its defaults).
  std::function<widgets::WidgetPtr()> report_page;
  // The certificates screen's load below the page: after going back, and after a refused
  // deactivate-and-exit. Null (a page opened on its own): going back only closes it.
  CertificadosReload reload_certificados;
};

std::shared_ptr<widgets::Widget> MakeAjustesScreen(AppContext& context, AjustesOptions options = {});

}  // namespace kelvaro::ui
