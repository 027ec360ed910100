#include "cli/internal/credentiallock/relay_key_locked.h"

#include <cstdio>

#include "base/gofmt.h"
#include "sdk/api/relay_key.h"

namespace tollvane::credentiallock {

namespace {

void toStderr(std::string_view line) {
  std::string s(line);
  s += '\n';
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

base::Result<Release> acquireCredentialLock(const config::Store& store, const WaitNotice& onWait,
                                            std::stop_token stop) {
  return acquire(store, std::chrono::milliseconds(0), onWait, std::move(stop));
}

WaitNotice waitingNotice(const std::function<void(std::string_view line)>& sink) {
  return [sink](std::string_view line) { (sink ? sink : WarningSink(toStderr))(line); };
}

base::Result<std::string> resolveRelayKeyLocked(const base::Context& call, const config::Store& store,
                                                config::Credentials& creds, const std::string& group,
                                                const api::ClientOptions& options, const WarningSink& warn) {
  api::RelayKeyResult r = api::ResolveRelayKey(call, store, &creds, group, options);
  if (const api::ErrCacheSave* cs = api::asCacheSave(r.err)) {
    (warn ? warn
          : WarningSink(toStderr))("warning: could not cache relay key to credentials.json: " + cs->Err.message());
    return r.key;
  }
  if (r.err) return r.err;
  return r.key;
}

base::Result<std::string> resolveRelayKey(const base::Context& call, const config::Store& store,
                                          config::Credentials& creds, const std::string& group,
                                          const api::ClientOptions& options, const WarningSink& warn) {
  auto release = acquireCredentialLock(store, waitingNotice(warn), call.stopToken());
  if (!release) return base::errorf("lock credential cache: %w", {release.error()});
  LockScope unlock{*release};
  auto fresh = store.Load();
  if (!fresh) return fresh.error();
  creds = *fresh;
  return resolveRelayKeyLocked(call, store, creds, group, options, warn);
}

}  // namespace tollvane::credentiallock
