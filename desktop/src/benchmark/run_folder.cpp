#include "desktop/src/benchmark/run_folder.h"

#include <system_error>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/platform/private_dir.h"
#include "base/platform/process.h"
#include "desktop/src/benchmark/process.h"

namespace tollvane::desktop::benchmark {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAlnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kRecordLimit = 1 << 20;

// The run's children push nowhere: git runs this before any push, whatever
// the remote's URL or push URL and whatever rewrite rules apply to it.
constexpr std::string_view kPrePushHook =
    "#!/bin/sh\n"
    "echo 'tollvane: pushing is turned off in a benchmark run' >&2\n"
    "exit 1\n";

fs::path parentOr(const fs::path& parent) {
  if (!parent.empty()) return parent;
  std::error_code ec;
  auto tmp = fs::temp_directory_path(ec);
  return ec ? fs::path() : tmp;
}

template <class T>
std::optional<T> unsignedOf(const base::ojson& v, std::uint64_t max) {
  if (!v.is_number_unsigned()) return std::nullopt;
  const auto n = v.get<std::uint64_t>();
  if (n > max) return std::nullopt;
  return static_cast<T>(n);
}

}  // namespace

std::string run_owner_json(const RunOwnerRecord& record) {
  base::ojson groups = base::ojson::array();
  for (const auto& g : record.groups) groups.push_back(base::ojson{{"id", g.id}, {"start_time", g.start_time}});
  return base::ojson{{"process_id", record.process_id},
                     {"process_start_time", record.process_start_time},
                     {"groups", std::move(groups)}}
      .dump();
}

std::optional<RunOwnerRecord> parse_run_owner(std::string_view text) {
  auto doc = base::parseStrict(text);
  if (!doc || !doc->is_object() || doc->size() != 3) return std::nullopt;
  const auto pid = doc->find("process_id");
  const auto start = doc->find("process_start_time");
  const auto groups = doc->find("groups");
  if (pid == doc->end() || start == doc->end() || groups == doc->end() || !groups->is_array()) return std::nullopt;
  RunOwnerRecord r;
  auto p = unsignedOf<std::uint32_t>(*pid, UINT32_MAX);
  auto s = unsignedOf<std::uint64_t>(*start, UINT64_MAX);
  if (!p || !s) return std::nullopt;
  r.process_id = *p;
  r.process_start_time = *s;
  for (const auto& g : *groups) {
    if (!g.is_object() || g.size() != 2 || !g.contains("id") || !g.contains("start_time")) return std::nullopt;
    auto id = unsignedOf<int>(g["id"], INT32_MAX);
    auto gs = unsignedOf<std::uint64_t>(g["start_time"], UINT64_MAX);
    if (!id || !gs) return std::nullopt;
    r.groups.push_back({*id, *gs});
  }
  return r;
}

std::unique_ptr<RunFolder> RunFolder::create(const fs::path& parent) {
  const fs::path tmp = parentOr(parent);
  if (tmp.empty()) return nullptr;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto b = base::randomBytes(6);
    if (!b) return nullptr;
    std::string name(kRunFolderPrefix);
    for (unsigned char c : *b) name.push_back(kAlnum[c % kAlnum.size()]);
    const fs::path dir = tmp / name;
    std::error_code ec;
    if (fs::create_directory(dir, ec)) {
      fs::permissions(dir, fs::perms::owner_all, ec);
      std::unique_ptr<RunFolder> folder(new RunFolder(dir));
      const int pid = platform::currentPid();
      folder->record_.process_id = static_cast<std::uint32_t>(pid);
      folder->record_.process_start_time = platform::processStartTime(pid).value_or(0);
      if (!folder->write()) return nullptr;  // the folder goes with it
      base::WriteOptions hook;
      hook.mode = 0700;
      if (base::writeFileAtomic(dir / std::string(kRunHooksFolder) / "pre-push", kPrePushHook, hook)) return nullptr;
      return folder;
    }
    if (ec && ec != std::errc::file_exists) return nullptr;
  }
  return nullptr;
}

RunFolder::~RunFolder() {
  // Before the removal: a process left running could write into the folder.
  processes_.reset();
  std::error_code ec;
  fs::remove_all(path_, ec);
}

RunScope RunFolder::scope() const { return RunScope{&*processes_, path_ / std::string(kRunHooksFolder), path_}; }

bool RunFolder::write() {
  base::WriteOptions opt;
  opt.mode = 0600;
  opt.createDirs = false;
  return !base::writeFileAtomic(path_ / std::string(kRunOwnerFile), run_owner_json(record_), opt);
}

void RunFolder::record_group(int id) {
  if (id <= 0) return;
  std::lock_guard l(mu_);
  record_.groups.push_back({id, platform::processStartTime(id).value_or(0)});
  (void)write();
}

void cleanup_abandoned_runs(const fs::path& parent) {
  const fs::path tmp = parentOr(parent);
  if (tmp.empty()) return;
  std::error_code ec;
  for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path dir = it->path();
    // Another user's folder of that name is none of this app's runs.
    if (!dir.filename().string().starts_with(kRunFolderPrefix) || !platform::isOwnFolder(dir)) continue;
    auto text = base::readFile(dir / std::string(kRunOwnerFile), kRecordLimit);
    if (!text) continue;
    auto record = parse_run_owner(*text);
    if (!record || record->process_start_time == 0) continue;
    const auto started = platform::processStartTime(static_cast<int>(record->process_id));
    if (started && *started == record->process_start_time) continue;  // its app still runs
    for (const auto& g : record->groups) stop_abandoned_group(g.id, g.start_time);
    platform::stopAbandonedProcessSet(dir.filename().string());
    std::error_code rc;
    fs::remove_all(dir, rc);
  }
}

}  // namespace tollvane::desktop::benchmark
