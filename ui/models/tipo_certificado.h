#pragma once
// The two profiles a certificate belongs to; the name is what crosses the authenticator channel.

#include <string>

namespace kelvaro::ui {

enum class TipoCertificado { CIUDADANO, PROFESIONAL };

// "CIUDADANO" or "PROFESIONAL".
std::string name(TipoCertificado tipo);

}  // namespace kelvaro::ui
