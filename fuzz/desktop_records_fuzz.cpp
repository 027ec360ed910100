// The desktop app's readers of what its sidecar client prints, the web-URL
// reader and redaction: whatever the bytes, each answers a value or a code
// and never crashes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/url_web.h"
#include "desktop/src/account/avatar.h"
#include "desktop/src/account/balance.h"
#include "desktop/src/account/overview.h"
#include "desktop/src/account/referral.h"
#include "desktop/src/ai_diagnostics/chat.h"
#include "desktop/src/auth/login.h"
#include "desktop/src/auth/status.h"
#include "desktop/src/feedback/feedback.h"
#include "desktop/src/fx/exchange_rates.h"
#include "desktop/src/redact/redact.h"
#include "desktop/src/sidecar/field_checks.h"

using namespace tollvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)desktop::read_auth_status(in);
  (void)desktop::read_login_event(in);
  (void)desktop::read_account_balance(in);
  (void)desktop::read_account_avatar(in);
  (void)desktop::read_account_overview(in);
  (void)desktop::read_account_referral(in);
  (void)desktop::read_chat_response(in);
  (void)desktop::read_chat_stream_line(in);
  (void)desktop::read_feedback_outcome(in);
  (void)desktop::read_usd_fx_rates(in);
  (void)desktop::map_chat_error(in);
  (void)desktop::redact_all(in);
  (void)desktop::check_protocol_text(in);
  (void)desktop::normalize_api_base(in, size % 2 == 0);
  if (auto u = base::parseWebURL(in)) {
    // What the reader writes reads back to itself.
    auto again = base::parseWebURL(u->href());
    if (!again || again->href() != u->href()) __builtin_trap();
  }
  return 0;
}
