// Prepared homes: one folder per launch under <config dir>/sessions, owned by
// the client and the started tool, removed when the launch ends, and swept
// when a later launch finds it stale.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/json.h"
#include "base/platform/process.h"
#include "base/strings.h"
#include "cli/internal/tools/homes.h"
#include "cli/internal/tools/strutil.h"
#include "cli/internal/tools/writers.h"
#include "sdk/config/config.h"

namespace tollvane::tools {

namespace {

bool isOutside(const fs::path& rel) {
  std::string r = rel.generic_string();
  return rel.empty() || r == "." || r == ".." || r.rfind("../", 0) == 0 || rel.is_absolute();
}

}  // namespace

base::Result<fs::path> preparedHomeRoot(const config::Store& store) {
  auto dir = store.Dir();
  if (!dir.ok()) return base::errorf("resolve tollvane config dir: %w", {dir.error()});
  return *dir / "sessions";
}

base::Error refuseLinkedPreparedHomeRoot(const fs::path& root) {
  auto target = base::linkTarget(root);
  if (!target) return {};
  return base::Error::Wrapf(base::ErrIsLink, root.string() + " is a link to " + target->string() +
                                                 "; prepared homes hold the relay key and stale ones are removed, so "
                                                 "they are kept only in a real folder: remove the link");
}

std::vector<int> readPreparedHomeOwners(const fs::path& home) {
  std::vector<int> out;
  auto text = base::readFile(home / kPreparedOwnerFile, 64 * 1024);
  if (!text.ok()) return out;
  for (const auto& line : splitString(*text, '\n')) {
    long long v = 0;
    if (parseDecimal(base::trimSpaceASCII(line), v) && v > 0 && v <= 0x7fffffff) out.push_back(static_cast<int>(v));
  }
  return out;
}

bool preparedHomeIsStale(const fs::path& home, const fs::directory_entry& entry,
                         std::chrono::system_clock::time_point now, const std::function<bool(int)>& processAlive) {
  std::error_code ec;
  auto mtime = entry.last_write_time(ec);
  if (ec) return false;
  auto sysMtime = std::chrono::file_clock::to_sys(mtime);
  auto age = now - sysMtime;
  std::vector<int> owners = readPreparedHomeOwners(home);
  if (owners.empty()) return age >= std::chrono::hours(24 * 7);
  for (int pid : owners) {
    if (processAlive(pid)) return age >= std::chrono::hours(24 * 30);
  }
  return true;
}

std::vector<fs::path> condemnStalePreparedHomes(const fs::path& root, std::chrono::system_clock::time_point now,
                                                const std::function<bool(int)>& processAlive) {
  if (refuseLinkedPreparedHomeRoot(root)) return {};
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  std::vector<fs::path> condemned;
  const std::string reaping = ".reaping-";
  for (const auto& e : entries) {
    std::error_code sec;
    if (!e.is_directory(sec) || e.is_symlink(sec)) continue;
    std::string name = e.path().filename().string();
    if (name.rfind(reaping, 0) == 0) {
      condemned.push_back(e.path());
      continue;
    }
    if (!preparedHomeIsStale(e.path(), e, now, processAlive)) continue;
    fs::path target = root / (reaping + name);
    std::error_code rec;
    fs::rename(e.path(), target, rec);
    if (!rec) condemned.push_back(target);
  }
  return condemned;
}

std::vector<fs::path> sweepStalePreparedHomes(const fs::path& root, const LaunchEnv& launchEnv) {
  std::vector<fs::path> condemned =
      condemnStalePreparedHomes(root, std::chrono::system_clock::now(), launchEnv.probes().processAlive);
  if (!condemned.empty()) {
    std::thread([condemned, store = launchEnv.config()] {
      for (const auto& p : condemned) {
        if (removePreparedCodexProfile(p, store)) continue;
        std::error_code ec;
        fs::remove_all(p, ec);
      }
    }).detach();
  }
  return condemned;
}

base::Result<fs::path> newPreparedHome(std::string_view shortName, const LaunchEnv& launchEnv) {
  auto root = preparedHomeRoot(launchEnv.config());
  if (!root.ok()) return root.error();
  if (auto err = refuseLinkedPreparedHomeRoot(*root))
    return base::errorf("create prepared client home root: %w", {err});
  if (auto err = base::ensureDir(*root, 0700)) return base::errorf("create prepared client home root: %w", {err});
  sweepStalePreparedHomes(*root, launchEnv);
  auto made = base::createUniqueDir(*root, std::string(shortName) + "-", 0700);
  if (!made.ok()) return base::errorf("create prepared %s home: %w", {shortName, made.error()});
  const fs::path& home = *made;
  (void)writeFileAtomic(home / kPreparedOwnerFile, std::to_string(platform::currentPid()) + "\n", 0600);
  return home;
}

void removePreparedHomeAfterQuiet(const fs::path& home) {
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + std::chrono::seconds(1);
  std::optional<clock::time_point> goneSince;
  while (true) {
    std::error_code ec;
    fs::remove_all(home, ec);
    std::error_code sec;
    auto st = fs::symlink_status(home, sec);
    bool gone = !sec && st.type() == fs::file_type::not_found;
    if (!gone && sec && sec == std::errc::no_such_file_or_directory) gone = true;
    if (!gone) {
      goneSince.reset();
    } else if (!goneSince) {
      goneSince = clock::now();
    } else if (clock::now() - *goneSince >= std::chrono::milliseconds(100)) {
      return;
    }
    if (clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::error_code ec;
  fs::remove_all(home, ec);
}

std::vector<std::string> TakePreparedArgs(EnvMap& overlay) {
  std::string argv;
  if (auto it = overlay.find(kPreparedArgvJSONMarker); it != overlay.end()) {
    argv = it->second;
    overlay.erase(it);
  }
  if (!argv.empty()) {
    auto parsed = base::parseStrict(argv);
    if (!parsed.ok() || !parsed->is_array()) return {};
    std::vector<std::string> out;
    for (const auto& v : *parsed) {
      if (!v.is_string()) return {};
      out.push_back(v.get<std::string>());
    }
    return out;
  }
  std::string settings;
  if (auto it = overlay.find(kPreparedSettingsArgMarker); it != overlay.end()) {
    settings = it->second;
    overlay.erase(it);
  }
  if (settings.empty()) return {};
  return {"--settings", settings};
}

PreparedHomeRun TakePreparedHome(EnvMap& overlay, const LaunchEnv& launchEnv) {
  std::string homeText;
  if (auto it = overlay.find(kPreparedHomeMarker); it != overlay.end()) {
    homeText = it->second;
    overlay.erase(it);
  }
  if (homeText.empty()) return {};
  auto root = preparedHomeRoot(launchEnv.config());
  if (!root.ok()) return {};
  fs::path home = fs::path(homeText).lexically_normal();
  fs::path rel = home.lexically_relative(root->lexically_normal());
  // Nothing outside the root is ever removed.
  if (!home.is_absolute() || isOutside(rel)) return {};
  auto once = std::make_shared<std::once_flag>();
  return {.cleanup =
              [once, home, store = launchEnv.config()] {
                std::call_once(*once, [&] {
                  if (removePreparedCodexProfile(home, store)) return;  // left to a later sweep
                  removePreparedHomeAfterQuiet(home);
                });
              },
          .adopt = [home](int pid) { adoptPreparedHome(home, pid); }};
}

void adoptPreparedHome(const fs::path& home, int pid) {
  if (home.empty() || pid <= 0) return;
  fs::path owner = home / kPreparedOwnerFile;
  if (!base::exists(owner)) return;
  std::ofstream f(owner, std::ios::app | std::ios::binary);
  if (!f) return;
  f << pid << '\n';
}

}  // namespace tollvane::tools
