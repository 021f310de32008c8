/*
 * Sends window size requests to the native side over the native bridge channel, printing any
 * failure after a message prefix instead of passing it on.
 */
#include "services/window_service.h"

#include "runtime/channel_call.h"
#include "runtime/diagnostic_print.h"
#include "runtime/errors.h"
#include "services/program_channels.h"

namespace kelvaro::ui {
namespace {

Task<void> Request(std::string method, engine::EncodableMap argument, std::string failure) {
  // Every failure, of any kind, is caught here, so the returned tasks never fail.
  try {
    co_await InvokeMethod(ProgramChannels::nativeBridge(), method, std::move(argument));
  } catch (...) {
    Print(failure + DescribeError(std::current_exception()));
  }
}

}  // namespace

Task<void> WindowService::setWindowHeight(bool showBanner) {
  return Request("setWindowHeight", {{"showBanner", showBanner}}, "Error al ajustar altura de ventana: ");
}

Task<void> WindowService::setWindowSize() {
  return Request("setWindowSize", {{"width", 550.0}, {"height", 900.0}}, "Error al ajustar tamaño de ventana: ");
}

}  // namespace kelvaro::ui
