// What the window does when the web process behind its page ends (a crash,
// the system ending it for its memory): the page is loaded again, with a mark
// in its address that tells it why, since everything that matters is kept
// on the native side. A page that ends again soon after it came back is not
// loaded a third time: the window shows a plain message of its own instead,
// so that a page that cannot run does not go round in a reload loop.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tollvane::desktop {

// The query key the reloaded page finds in its address ("reloaded=1").
inline constexpr std::string_view kReloadedQueryKey = "reloaded";

// How long a page that came back after an end must run before another end
// is met with another reload.
inline constexpr std::chrono::seconds kPageRecoverySpell{60};

enum class PageEndAction { Reload, ShowMessage };

class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  // The page's web process ended at `now`. Reload, unless the page had been
  // reloaded after an earlier end and ended again before it finished
  // loading or within the spell after it did.
  PageEndAction processEnded(Clock::time_point now);
  // A load of the page finished at `now`.
  void loadFinished(Clock::time_point now);

 private:
  bool reloading_ = false;                   // reloaded after an end, not loaded yet
  std::optional<Clock::time_point> backAt_;  // when the last reload finished loading
};

// The address to load the page again at: `uri` with the reload mark (once)
// before its fragment when it is one of the app's own pages, else the start
// page (`startPage`, a page of the app) with the mark.
std::string reload_address(std::string_view uri, std::string_view startPage);

// The plain message in one of the front end's nine languages ("en",
// "zh-CN", "ja", "ko", "es", "fr", "th", "ru", "vi"); English for any other.
std::string_view page_gone_message(std::string_view language);

}  // namespace tollvane::desktop
