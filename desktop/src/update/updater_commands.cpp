/*
 * Ties the page's calls to the updater by numbered handles. A check stores its offer under a fresh
 * handle, an install looks the offer up by that handle and runs download, verification and
 * installation in one blocking call, and a close drops it. One mutex guards the offer table and is
 * held only around table access; a second, held through the whole installation, lets one run at a
 * time.
 */
#include "desktop/src/update/updater_commands.h"

#include "base/fs.h"
#include "desktop/src/update/replace_journal.h"

namespace tollvane::desktop {

namespace fs = std::filesystem;

namespace {

std::optional<std::uint64_t> handleOf(const ojson& args) {
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  // Read as unsigned first, so a value above the signed 64-bit range is kept; the signed path
  // below only has to refuse negatives.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const auto v = it->get<std::int64_t>();
  if (v < 0) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

}  // namespace

void init_updater_state(UpdaterState& state, const UpdaterConfig& config, const std::string& currentVersion) {
  // Written without a lock, and the commands read these fields without one, so this must finish
  // before any command runs.
  state.settings = updaterSettings(config.endpoints, config.pubkey, currentVersion);
  state.notes = defaultReleaseNotesSource();
  state.installer = platformUpdateInstaller(currentInstallLayout());
}

Answer updater_check(UpdaterState& state, const ojson& args) {
  // A copy, so a timeout from the page holds for this check only; a zero, negative or fractional
  // one is ignored.
  UpdaterSettings settings = state.settings;
  if (auto t = args.find("timeout"); t != args.end() && t->is_number_unsigned() && t->get<std::uint64_t>() > 0)
    settings.checkTimeout = std::chrono::milliseconds(t->get<std::uint64_t>());
  auto found = check_for_update(settings, base::Context::Background());
  if (!found) return Answer::text(found.error().message());
  if (!*found) return Answer::success(nullptr);
  const UpdateOffer& offer = **found;
  ojson out = ojson::object();
  {
    std::lock_guard<std::mutex> lock(state.mu);
    const std::uint64_t rid = state.nextHandle++;
    state.offers[rid] = offer;
    out["rid"] = rid;
  }
  out["version"] = offer.version.text();
  out["currentVersion"] = offer.currentVersion;
  out["date"] = offer.date;
  out["body"] = offer.notes;
  return Answer::success(out);
}

Answer updater_download_and_install(UpdaterState& state, const ojson& args, Channel& onEvent) {
  auto rid = handleOf(args);
  std::optional<UpdateOffer> offer;
  if (rid) {
    std::lock_guard<std::mutex> lock(state.mu);
    // Copied out under the lock, so closing the handle during a long download does not touch the
    // offer in use.
    if (auto it = state.offers.find(*rid); it != state.offers.end()) offer = it->second;
  }
  if (!offer) return Answer::text("Update package is unavailable.");
  // Tries the lock instead of waiting, so a second call is answered at once. It is held until
  // return, cleanup included.
  std::unique_lock<std::mutex> one(state.installing, std::try_to_lock);
  if (!one.owns_lock()) return Answer::text("an update is already being installed");
  if (!state.installer) return Answer::text("updates cannot be installed on this system");

  // Named after this process, so that a later start removes it once this
  // process has gone without cleaning up.
  auto dir = base::createUniqueDir(state.downloadDir, std::string(kDownloadPrefix) + update_owner_tag() + "-", 0700);
  if (!dir) return Answer::text(base::wrap(dir.error(), "download update").message());
  DownloadEvents events;
  events.started = [&](std::uint64_t total) {
    ojson data = ojson::object();
    data["contentLength"] = total;
    onEvent.send(ojson{{"event", "Started"}, {"data", data}});
  };
  events.progress = [&](std::size_t n) {
    ojson data = ojson::object();
    data["chunkLength"] = n;
    onEvent.send(ojson{{"event", "Progress"}, {"data", data}});
  };
  events.finished = [&] { onEvent.send(ojson{{"event", "Finished"}}); };
  auto package = download_verified_update(state.settings, *offer, *dir, base::Context::Background(), events);
  base::Error err = package ? state.installer->install(*package) : package.error();
  std::error_code ec;
  // Runs after success and failure alike; its own error is dropped so that it cannot hide the
  // installation's result.
  fs::remove_all(*dir, ec);
  if (err) return Answer::text(err.message());
  return Answer::success(nullptr);
}

Answer resource_close(UpdaterState& state, const ojson& args) {
  auto rid = handleOf(args);
  std::lock_guard<std::mutex> lock(state.mu);
  // A handle can be closed once: a second close finds nothing to erase and fails like an unknown
  // handle.
  if (!rid || state.offers.erase(*rid) == 0)
    return Answer::text("resource id " + (rid ? std::to_string(*rid) : std::string("?")) + " is invalid");
  return Answer::success(nullptr);
}

}  // namespace tollvane::desktop
