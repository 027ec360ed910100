/*
 * Writes and reads the small JSON record that ties a run's folder to the process that made it, and
 * clears folders whose process has gone. An owner is known by process id and start time together,
 * as ids are used again. Writing and parsing have to agree on the exact set of fields: a record
 * with one more or one fewer is read as none, and the sweep then leaves its folder alone.
 */
#include "desktop/src/shell_core/run_owner.h"

#include <system_error>

#include "base/fs.h"
#include "base/json.h"
#include "base/platform/private_dir.h"
#include "base/platform/process.h"

namespace tollvane::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRecordLimit = 1 << 20;

template <class T>
std::optional<T> unsignedOf(const base::ojson& v, std::uint64_t max) {
  if (!v.is_number_unsigned()) return std::nullopt;
  const auto n = v.get<std::uint64_t>();
  // Checked before the cast, which would wrap: 4294967296 as a process_id is refused instead of
  // becoming 0. Negative numbers and fractions already failed the test above.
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

RunOwnerRecord this_process_as_owner() {
  const int pid = platform::currentPid();
  // An unknown start time is stored as 0, and remove_abandoned_runs skips a record with 0, so it
  // does not clear such a folder.
  return RunOwnerRecord{static_cast<std::uint32_t>(pid), platform::processStartTime(pid).value_or(0), {}};
}

bool write_run_owner(const fs::path& dir, const RunOwnerRecord& record) {
  base::WriteOptions opt;
  opt.mode = 0600;
  opt.createDirs = false;
  return !base::writeFileAtomic(dir / std::string(kRunOwnerFile), run_owner_json(record), opt);
}

fs::path runs_parent(const fs::path& parent) {
  if (!parent.empty()) return parent;
  std::error_code ec;
  auto tmp = fs::temp_directory_path(ec);
  return ec ? fs::path() : tmp;
}

void remove_abandoned_runs(std::string_view prefix, const fs::path& parent, const EndAbandonedRun& end_run) {
  const fs::path tmp = runs_parent(parent);
  if (tmp.empty()) return;
  std::error_code ec;
  for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path dir = it->path();
    // Another user's folder of that name is none of this app's runs.
    if (!dir.filename().string().starts_with(prefix) || !platform::isOwnFolder(dir)) continue;
    auto text = base::readFile(dir / std::string(kRunOwnerFile), kRecordLimit);
    if (!text) continue;
    auto record = parse_run_owner(*text);
    if (!record || record->process_start_time == 0) continue;
    // The id alone proves nothing: if the record says 4321 started at 1000 and 4321 now has the
    // start time 2000, the number went to another process and the owner is gone. No start time for
    // the id counts as gone as well.
    const auto started = platform::processStartTime(static_cast<int>(record->process_id));
    if (started && *started == record->process_start_time) continue;  // its app still runs
    // The callback gets the folder while it still exists; with an empty function the folder is
    // just removed.
    if (end_run) end_run(dir, *record);
    std::error_code rc;
    fs::remove_all(dir, rc);
  }
}

}  // namespace tollvane::desktop
