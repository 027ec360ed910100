// The Linux install step: the package is a gzip'd tar archive of the app's
// own files, placed flat in the install folder. Every entry is checked
// before anything is written, the new files are staged in a folder inside
// the install folder (same file system, so each rename is atomic), the old
// files are kept by hard links, a journal of the replace is written, and the
// new files are renamed into place one after the other, the app last. A
// failed rename puts every file already replaced back; a kill is mended at
// the next start from the journal (replace_journal.h).
#include <map>
#include <set>
#include <vector>

#include "base/fs.h"
#include "base/platform/process.h"
#include "base/tar.h"
#include "desktop/src/update/install.h"
#include "desktop/src/update/replace_journal.h"

namespace tollvane::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPackage = std::size_t{512} << 20;
constexpr std::size_t kMaxUnpacked = std::size_t{1} << 30;

struct NewFile {
  std::string name;
  const std::string* data;
  unsigned mode;
};

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The archive's files, each checked to land directly in the install folder.
base::Result<std::vector<NewFile>> checkedFiles(const std::vector<base::tar::Entry>& entries,
                                                const InstallLayout& layout) {
  std::vector<NewFile> files;
  std::set<std::string> seen;
  for (const auto& e : entries) {
    const std::string what = "update package: entry " + quoted(e.name);
    if (!base::tar::staysInside(e.name)) return base::Error::New(what + " lies outside the install folder");
    std::string_view name = e.name;
    while (name.substr(0, 2) == "./") name.remove_prefix(2);
    if (e.kind == base::tar::Kind::Directory && (name.empty() || name == ".")) continue;  // the archive's root
    if (name.empty()) return base::Error::New(what + " has no name");
    if (e.kind == base::tar::Kind::HardLink || e.kind == base::tar::Kind::SymLink)
      return base::Error::New(what + " is a link");
    if (e.kind != base::tar::Kind::File) return base::Error::New(what + " is not a regular file");
    // A backslash separates folders on the shipping platform: such a name
    // would land in a sub-folder there, or outside with "..\\".
    if (name.find_first_of("/\\") != std::string_view::npos || name == ".")
      return base::Error::New(what + " is not a file of the install folder itself");
    if (!seen.insert(std::string(name)).second) return base::Error::New(what + " appears twice");
    files.push_back(NewFile{std::string(name), &e.data, (e.mode & 0755) | 0600});
  }
  for (const auto& required : {layout.app, layout.sidecar})
    if (!seen.count(required)) return base::Error::New("update package: no " + quoted(required) + " in it");
  return files;
}

class ArchiveInstaller : public UpdateInstaller {
 public:
  ArchiveInstaller(InstallLayout layout, InstallFileOps ops) : layout_(std::move(layout)), ops_(std::move(ops)) {}

  base::Error install(const fs::path& package) override {
    auto archive = base::readFile(package, kMaxPackage);
    if (!archive) return base::wrap(archive.error(), "install update");
    auto entries = base::tar::readTarGz(*archive, kMaxUnpacked);
    if (!entries) return base::wrap(entries.error(), "install update: update package");
    auto files = checkedFiles(*entries, layout_);
    if (!files) return base::wrap(files.error(), "install update");

    // Named after this process: the next start mends it only once this
    // process has gone.
    auto stage = base::createUniqueDir(layout_.dir, std::string(kStagingPrefix) + update_owner_tag() + "-", 0700);
    if (!stage) return base::wrap(stage.error(), "install update");
    base::Error err = stageAndSwap(*files, *stage);
    // A replace that could be neither finished nor undone keeps its journal
    // and staging folder for the next start.
    if (err && base::exists(*stage / std::string(kJournalName))) return err;
    std::error_code ec;
    fs::remove_all(*stage, ec);
    return err;
  }

 private:
  base::Error stageAndSwap(const std::vector<NewFile>& files, const fs::path& stage) {
    // New files and kept old ones in separate folders, so no name of the
    // package can meet a kept file.
    const fs::path fresh = stage / "new", kept = stage / "old";
    if (auto e = base::ensureDir(fresh)) return base::wrap(e, "install update");
    if (auto e = base::ensureDir(kept)) return base::wrap(e, "install update");
    for (const auto& f : files) {
      const fs::path target = layout_.dir / f.name;
      std::error_code ec;
      auto st = fs::symlink_status(target, ec);
      if (!ec && fs::exists(st) && !fs::is_regular_file(st))
        return base::Error::New("install update: " + target.string() + " is not a regular file");
      base::WriteOptions opt;
      opt.mode = f.mode;
      opt.sync = true;
      opt.createDirs = false;
      if (auto e = base::writeFileAtomic(fresh / f.name, *f.data, opt)) return base::wrap(e, "install update");
    }
    // The old files stay reachable in the staging folder until the swap is
    // done, so any of them can be put back.
    std::map<std::string, bool> hadOld;
    for (const auto& f : files) {
      const fs::path target = layout_.dir / f.name;
      std::error_code ec;
      hadOld[f.name] = fs::is_regular_file(fs::symlink_status(target, ec));
      if (!hadOld[f.name]) continue;
      const fs::path old = kept / f.name;
      fs::create_hard_link(target, old, ec);
      if (ec) {
        ec.clear();
        fs::copy_file(target, old, ec);
        if (ec) return base::Error::New("install update: keep " + target.string() + ": " + ec.message());
      }
    }
    // The app last: while it is still old, the pair counts as old.
    ReplaceJournal journal;
    journal.app = layout_.app;
    for (const auto& f : files)
      if (f.name != layout_.app) journal.files.push_back({f.name, hadOld[f.name]});
    journal.files.push_back({layout_.app, hadOld[layout_.app]});
    step("staged");
    const fs::path journalFile = stage / std::string(kJournalName);
    base::WriteOptions opt;
    opt.mode = 0600;
    opt.sync = true;
    opt.createDirs = false;
    if (auto e = base::writeFileAtomic(journalFile, replace_journal_json(journal), opt))
      return base::wrap(e, "install update: journal");
    step("journal written");
    for (const auto& f : journal.files) {
      if (std::error_code ec = ops_.rename(fresh / f.name, layout_.dir / f.name)) {
        const std::string msg = "install update: replace " + (layout_.dir / f.name).string() + ": " + ec.message();
        if (auto e = undo_replace(layout_.dir, stage, journal, ops_)) return base::Error::New(msg + "; " + e.message());
        (void)base::removeFile(journalFile);
        return base::Error::New(msg + "; the previous version was restored");
      }
    }
    step("replaced");
    if (auto e = base::removeFile(journalFile)) return base::wrap(e, "install update: journal");
    step("journal removed");
    return {};
  }

  void step(std::string_view name) const {
    if (ops_.step) ops_.step(name);
  }

  InstallLayout layout_;
  InstallFileOps ops_;
};

}  // namespace

InstallLayout currentInstallLayout() {
  InstallLayout layout;
  if (auto exe = platform::currentExecutable()) {
    layout.dir = exe->parent_path();
    layout.app = exe->filename().string();
  }
  return layout;
}

InstallFileOps realInstallFileOps() {
  InstallFileOps ops;
  ops.rename = [](const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
  };
  return ops;
}

std::unique_ptr<UpdateInstaller> platformUpdateInstaller(InstallLayout layout, InstallFileOps ops) {
  return std::make_unique<ArchiveInstaller>(std::move(layout), std::move(ops));
}

}  // namespace tollvane::desktop
