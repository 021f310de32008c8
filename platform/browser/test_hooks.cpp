#include "browser/test_hooks.h"

namespace kelvaro::browser {
namespace {

// Main thread only, as the rest of the layer.
ScriptedFailures g_failures;
UINT g_scripted_dpi = 0;

}  // namespace

void SetScriptedFailures(const ScriptedFailures& failures) { g_failures = failures; }
const ScriptedFailures& CurrentScriptedFailures() { return g_failures; }

void SetScriptedDpi(UINT dpi) { g_scripted_dpi = dpi; }
UINT ScriptedDpi() { return g_scripted_dpi; }

}  // namespace kelvaro::browser
