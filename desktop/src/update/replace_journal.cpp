#include "desktop/src/update/replace_journal.h"

#include <charconv>
#include <set>
#include <system_error>

#include "base/fs.h"
#include "base/json.h"
#include "base/platform/private_dir.h"
#include "base/platform/process.h"

namespace tollvane::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kJournalLimit = 64 * 1024;

bool plainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::optional<std::uint64_t> decimalNumber(std::string_view s) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// The staging folders and download folders of `dir` named with `prefix`:
// real folders of this user only.
std::vector<fs::path> foldersNamed(const fs::path& dir, std::string_view prefix) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix) && platform::isOwnFolder(it->path()))
      out.push_back(it->path());
  }
  return out;
}

// Renames the files not yet in place, in the journal's order.
base::Error finishReplace(const fs::path& dir, const fs::path& stage, const ReplaceJournal& journal,
                          const InstallFileOps& ops) {
  for (const auto& f : journal.files) {
    const fs::path fresh = stage / "new" / f.name;
    if (!base::exists(fresh)) continue;
    if (std::error_code ec = ops.rename(fresh, dir / f.name))
      return base::Error::New("finish update: replace " + (dir / f.name).string() + ": " + ec.message());
  }
  return {};
}

}  // namespace

std::string replace_journal_json(const ReplaceJournal& journal) {
  base::ojson files = base::ojson::array();
  for (const auto& f : journal.files) files.push_back(base::ojson{{"name", f.name}, {"had_old", f.had_old}});
  return base::ojson{{"app", journal.app}, {"files", std::move(files)}}.dump();
}

std::optional<ReplaceJournal> parse_replace_journal(std::string_view text) {
  auto doc = base::parseStrict(text);
  if (!doc || !doc->is_object() || doc->size() != 2) return std::nullopt;
  const auto app = doc->find("app");
  const auto files = doc->find("files");
  if (app == doc->end() || !app->is_string() || files == doc->end() || !files->is_array()) return std::nullopt;
  ReplaceJournal j;
  j.app = app->get<std::string>();
  std::set<std::string> seen;
  for (const auto& f : *files) {
    if (!f.is_object() || f.size() != 2) return std::nullopt;
    const auto name = f.find("name");
    const auto hadOld = f.find("had_old");
    if (name == f.end() || !name->is_string() || hadOld == f.end() || !hadOld->is_boolean()) return std::nullopt;
    ReplaceStep step{name->get<std::string>(), hadOld->get<bool>()};
    if (!plainName(step.name) || !seen.insert(step.name).second) return std::nullopt;
    j.files.push_back(std::move(step));
  }
  if (!plainName(j.app) || !seen.count(j.app)) return std::nullopt;
  return j;
}

base::Error undo_replace(const fs::path& dir, const fs::path& stage, const ReplaceJournal& journal,
                         const InstallFileOps& ops) {
  std::string failures;
  for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it) {
    // Still in the staging folder: never renamed into place.
    if (base::exists(stage / "new" / it->name)) continue;
    const fs::path target = dir / it->name;
    const fs::path kept = stage / "old" / it->name;
    std::error_code ec;
    if (!it->had_old) {
      fs::remove(target, ec);
    } else if (base::exists(kept)) {
      ec = ops.rename(kept, target);
    }  // else put back already
    if (ec) failures += "; could not restore " + target.string() + ": " + ec.message();
  }
  if (!failures.empty()) return base::Error::New(failures.substr(2));
  return {};
}

std::string update_owner_tag() {
  const int pid = platform::currentPid();
  return std::to_string(pid) + "-" + std::to_string(platform::processStartTime(pid).value_or(0));
}

bool update_owner_gone(std::string_view folderName, std::string_view prefix) {
  if (!folderName.starts_with(prefix)) return true;
  std::string_view rest = folderName.substr(prefix.size());
  const auto a = rest.find('-');
  const auto b = a == std::string_view::npos ? a : rest.find('-', a + 1);
  if (b == std::string_view::npos) return true;
  const auto pid = decimalNumber(rest.substr(0, a));
  const auto start = decimalNumber(rest.substr(a + 1, b - a - 1));
  if (!pid || !start || *pid == 0 || *pid > INT32_MAX || *start == 0) return true;
  const auto started = platform::processStartTime(static_cast<int>(*pid));
  return !started || *started != *start;
}

base::Error recover_interrupted_update(const InstallLayout& layout, const InstallFileOps& ops) {
  base::Error last;
  for (const auto& stage : foldersNamed(layout.dir, kStagingPrefix)) {
    if (!update_owner_gone(stage.filename().string(), kStagingPrefix)) continue;
    const fs::path journalFile = stage / std::string(kJournalName);
    if (base::exists(journalFile)) {
      // The journal is written whole before the first rename: without a
      // readable one nothing was replaced.
      auto text = base::readFile(journalFile, kJournalLimit);
      std::optional<ReplaceJournal> journal = text ? parse_replace_journal(*text) : std::nullopt;
      if (journal) {
        // The app is renamed last: once it is new, so is every other file.
        const bool appReplaced = !base::exists(stage / "new" / journal->app);
        base::Error e = appReplaced ? finishReplace(layout.dir, stage, *journal, ops)
                                    : undo_replace(layout.dir, stage, *journal, ops);
        if (e) {
          last = base::wrap(e, "recover update");
          continue;
        }
      }
      if (base::Error e = base::removeFile(journalFile)) {
        last = base::wrap(e, "recover update");
        continue;
      }
      if (ops.step) ops.step("journal removed");
    }
    std::error_code ec;
    fs::remove_all(stage, ec);
  }
  return last;
}

void remove_abandoned_update_downloads(const fs::path& dir) {
  for (const auto& folder : foldersNamed(dir, kDownloadPrefix)) {
    if (!update_owner_gone(folder.filename().string(), kDownloadPrefix)) continue;
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
}

void mend_update_at_start() {
  (void)recover_interrupted_update(currentInstallLayout());
  std::error_code ec;
  const fs::path tmp = fs::temp_directory_path(ec);
  if (!ec) remove_abandoned_update_downloads(tmp);
}

}  // namespace tollvane::desktop
