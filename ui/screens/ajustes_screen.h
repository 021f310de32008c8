#pragma once
// The settings page drawn with the widget kit, over AjustesState. The certificates screen opens
// it as a new page:
//   surface.PushPage(MakeAjustesScreen(context));
// Going back (the top bar) closes it; the state goes with it.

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
  // The certificates screen below the page, loaded after a refused deactivate-and-exit.
  CertificadosReload reload_certificados;
};

std::shared_ptr<widgets::Widget> MakeAjustesScreen(AppContext& context, AjustesOptions options = {});

}  // namespace kelvaro::ui
