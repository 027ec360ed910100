#include "cli/cmd/use/inprocess_sanitizer.h"

#include <future>
#include <memory>
#include <mutex>
#include <stop_token>

#include "base/context.h"
#include "base/gofmt.h"
#include "cli/cmd/use/launch_log.h"
#include "sdk/sanitizer/file_config.h"
#include "sdk/sanitizer/server.h"

namespace tollvane::cmd {

namespace {

constexpr std::chrono::milliseconds kReadyWait{2000};
constexpr std::chrono::milliseconds kReadyPoll{50};

// The serving task of one sanitizer and what its stop closes.
struct Serving {
  std::shared_ptr<sanitizer::Server> server;
  std::shared_ptr<LaunchLogger> log;
  std::stop_source stop;
  std::future<base::Error> done;
  std::once_flag once;

  void end() {
    std::call_once(once, [this] {
      stop.request_stop();
      if (done.valid()) done.wait();
      log->close();
    });
  }
};

}  // namespace

bool sanitizerHealthy(const std::string& address) {
  return sanitizer::probeHealth(address, std::chrono::milliseconds(250));
}

base::Result<InProcessSanitizer> startInProcessSanitizer(const config::Store& store, const std::string& apiBase,
                                                         bool sanitize, bool guardClaude,
                                                         const base::revproxy::Middleware& transform) {
  // Present and empty: nothing is detected (an absent list would mean the
  // built-in detectors).
  sanitizer::Detectors detectors;
  auto dir = store.Dir();
  if (sanitize) {
    if (!dir) return base::errorf("load sanitizer config: %w", {dir.error()});
    auto file = sanitizer::LoadFileConfig(*dir);
    if (!file) return base::errorf("load sanitizer config: %w", {file.error()});
    detectors = file->BuildDetectors();
  }
  auto serving = std::make_shared<Serving>();
  serving->log = LaunchLogger::open(store, "sanitizer.log");
  std::weak_ptr<LaunchLogger> weakLog = serving->log;
  auto made = sanitizer::Server::New(sanitizer::Config{
      .Listen = "127.0.0.1:0",
      .UpstreamBase = apiBase,
      .Detectors = detectors,
      .Logger =
          [weakLog](std::string_view line) {
            if (auto log = weakLog.lock()) log->line(line);
          },
      .GuardClaudeToolCorruption = guardClaude,
      .Middleware = transform,
      .ConfigDir = dir ? std::optional<std::filesystem::path>(*dir) : std::nullopt,
  });
  if (!made) {
    serving->log->close();
    return base::errorf("construct sanitizer: %w", {made.error()});
  }
  serving->server = *made;
  auto bound = serving->server->Listen();
  if (!bound) {
    serving->log->close();
    return base::errorf("bind loopback listener: %w", {bound.error()});
  }
  const std::string address = *bound;
  serving->done = std::async(std::launch::async, [s = serving.get()] {
    return s->server->Serve(base::Context().withStop(s->stop.get_token()));
  });

  const auto deadline = std::chrono::steady_clock::now() + kReadyWait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (sanitizerHealthy(address)) {
      return InProcessSanitizer{.url = "http://" + address, .stop = [serving] { serving->end(); }};
    }
    (void)base::Context().sleepFor(kReadyPoll);
  }
  serving->end();
  return base::errorf("sanitizer did not become healthy on %s within 2s", {address});
}

}  // namespace tollvane::cmd
