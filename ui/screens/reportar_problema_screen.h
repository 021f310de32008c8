#pragma once
// The problem report's page drawn with the widget kit, over Formulario: the top bar, the
// instructions, the four fields and the send button (disabled until the form is valid, busy while
// sending), and the two dialogs of the outcome.

#include <memory>

#include "app/app_tree.h"
#include "screens/reportar_problema_state.h"
#include "widgets/kit.h"

namespace kelvaro::ui {

std::shared_ptr<widgets::Widget> MakeReportarProblemaScreen(AppContext& context, ReportSources sources = {});

}  // namespace kelvaro::ui
