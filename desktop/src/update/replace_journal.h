// The record of a self-update's replace in progress, and what the next start
// does with one that a killed app left behind. The new files wait in a
// staging folder inside the install folder ("new"), the old ones are kept
// there ("old"), and the journal lists the files in the order they are
// renamed into place, the app last. A kill at any point leaves either the
// app still old, so the replace is undone from the kept files, or the app
// new, so the rest is renamed into place: one whole pair either way.
//
// The staging folder and the download folder are named after the process
// that made them ("<prefix><pid>-<start time>-<random>"); they are cleaned
// up only once that process has gone, so a second instance of the app never
// takes apart an update the first one is installing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "desktop/src/update/install.h"

namespace tollvane::desktop {

inline constexpr std::string_view kStagingPrefix = ".update-";
inline constexpr std::string_view kDownloadPrefix = "tollvane-connect-update-";
inline constexpr std::string_view kJournalName = "journal";

struct ReplaceStep {
  std::string name;
  bool had_old = false;  // a file of that name was replaced (else it is new)
};
struct ReplaceJournal {
  std::string app;
  std::vector<ReplaceStep> files;  // in the order of the renames; the app last
};

std::string replace_journal_json(const ReplaceJournal& journal);
// Exactly the record replace_journal_json writes, with plain file names
// (no folder, not "." or ".."), the app among them; else nothing.
std::optional<ReplaceJournal> parse_replace_journal(std::string_view text);

// Puts back what the journal's renames replaced, from the kept old files;
// a file that was new in the update is removed. Files already put back and
// files not yet replaced are left as they are, so it can run again after a
// kill.
base::Error undo_replace(const std::filesystem::path& dir, const std::filesystem::path& stage,
                         const ReplaceJournal& journal, const InstallFileOps& ops);

// "<pid>-<start time>" of this process, for the names of its folders.
std::string update_owner_tag();
// Whether the process named in a folder's name (after `prefix`) has gone; a
// name without an owner counts as gone.
bool update_owner_gone(std::string_view folderName, std::string_view prefix);

// At start: finishes or undoes the replace of every staging folder in the
// install folder whose owner has gone, then removes those folders. A folder
// whose journal cannot be carried out is kept, journal and all, for the next
// start to try again.
base::Error recover_interrupted_update(const InstallLayout& layout, const InstallFileOps& ops = realInstallFileOps());

// At start: removes the update download folders in `dir` whose owner has
// gone (only real folders, never a link).
void remove_abandoned_update_downloads(const std::filesystem::path& dir);

// Both, for the running app's install folder and the system's temporary
// folder (where the updater downloads). Never fails.
void mend_update_at_start();

}  // namespace tollvane::desktop
