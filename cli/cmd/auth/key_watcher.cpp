#include "cli/cmd/auth/key_watcher.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

#include "base/gofmt.h"
#include "base/platform/terminal_input.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd {

namespace {

struct Watcher {
  std::atomic<bool> stopped{false};
  std::thread reader;
  std::function<void()> onStop;
  // A stop function dropped without being called still restores and joins.
  ~Watcher() {
    bool expected = false;
    if (stopped.compare_exchange_strong(expected, true) && onStop) onStop();
    if (reader.joinable()) reader.join();
  }
};

}  // namespace

StopFunc startKeyReader(int fd, const std::string& link, std::function<void()> cancel, std::ostream& out, CopyFunc copy,
                        std::function<void()> onStop) {
  auto w = std::make_shared<Watcher>();
  w->onStop = std::move(onStop);
  std::ostream* o = &out;
  // The reader speaks the language of the command that started it.
  const std::string lang = i18n::Language();
  w->reader = std::thread([w = w.get(), fd, link, cancel = std::move(cancel), o, copy = std::move(copy), lang] {
    const i18n::LanguageScope language(lang);
    while (!w->stopped.load()) {
      // Short waits keep the reader from outliving the wait it serves: it
      // must not swallow keys meant for the next prompt.
      if (!platform::waitInput(fd, std::chrono::milliseconds(50))) continue;
      char b = 0;
      auto n = platform::readInput(fd, &b, 1);
      if (!n.ok() || *n == 0 || w->stopped.load()) return;
      if (b == 3 || b == 4) {
        cancel();
        return;
      }
      if ((b == 'c' || b == 'C') && !link.empty()) {
        if (base::Error e = copy(link)) *o << "\r\n" << i18n::Tf("login.url_copy_failed", {e}) << "\r\n";
        else *o << "\r\n" << i18n::T("login.url_copied") << "\r\n";
        o->flush();
      }
    }
  });
  return [w] {
    bool expected = false;
    if (!w->stopped.compare_exchange_strong(expected, true)) return;
    if (w->onStop) w->onStop();
    if (w->reader.joinable()) w->reader.join();
  };
}

StopFunc startLoginKeyWatcher(int fd, const std::string& link, std::function<void()> cancel, std::ostream& out,
                              CopyFunc copy) {
  auto mode = platform::KeyMode::enable(fd);
  if (!mode.ok()) return [] {};
  auto held = std::make_shared<platform::KeyMode>(std::move(*mode));
  return startKeyReader(fd, link, std::move(cancel), out, std::move(copy), [held] { held->restore(); });
}

}  // namespace tollvane::cmd
