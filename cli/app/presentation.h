// The language and colour of a command's run, and the client options that
// pass the language (and the context's TLS report switch) on to the service.
// They are the context's, and take effect on the thread that runs the command
// for as long as a PresentationScope is open on it (the entry opens one
// around each run; a thread the command starts, or a test, opens its own).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "cli/app/context.h"
#include "cli/internal/i18n/i18n.h"
#include "cli/internal/style/style.h"
#include "sdk/api/client.h"
#include "sdk/api/pin.h"

namespace tollvane::app {

class PresentationScope {
 public:
  explicit PresentationScope(const Context& ctx) {
    if (!ctx.language.empty()) language_.emplace(ctx.language);
    if (ctx.color) color_.emplace(*ctx.color);
  }
  PresentationScope(const PresentationScope&) = delete;
  PresentationScope& operator=(const PresentationScope&) = delete;

 private:
  std::optional<i18n::LanguageScope> language_;
  std::optional<style::ColorScope> color_;
};

// What every service client of the command carries: its language, and
// whether the context's environment switched the TLS key report off
// (TOLLVANE_TLS_PIN=off).
inline api::ClientOptions clientOptions(const Context& ctx) {
  return {.language = ctx.language, .reportPinMismatch = !api::pinReportSwitchedOff(ctx.env.get("TOLLVANE_TLS_PIN"))};
}

// The variable that tells the programs a command starts (our own among them)
// the language it chose.
inline constexpr std::string_view kLanguageVariable = "TOLLVANE_LANG";

// Adds the chosen language to a child's environment overlay; none chosen
// leaves the overlay as it is.
inline void passLanguage(const Context& ctx, std::map<std::string, std::string>& overlay) {
  if (!ctx.language.empty()) overlay[std::string(kLanguageVariable)] = ctx.language;
}

}  // namespace tollvane::app
