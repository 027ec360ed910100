/*
 * Turns a request to resume a polluted session into one that resumes a clean copy, by rewriting
 * the tool's arguments. The session id is taken from the arguments, its transcript is found,
 * recovery markers from earlier runs are followed to the newest copy, and detection then decides
 * between no change, a redirect, a guard-only notice and a new copy. The marker files carry state
 * between runs: each names the session that replaced another. If anything fails,
 * prepareClaudeSessionRecovery falls back to the arguments as given.
 */
#include "cli/cmd/use/claude_recovery.h"

#include <system_error>

#include "base/fs.h"
#include "base/strings.h"
#include "cli/cmd/use/claude_clean_copy.h"
#include "cli/internal/i18n/i18n.h"

namespace tollvane::cmd {

namespace fs = std::filesystem;

namespace {

// A marker holds one session id and a newline, so a small limit is enough.
constexpr std::uintmax_t kMaxMarkerSize = 4096;

bool isRegularFile(const fs::path& p) {
  std::error_code ec;
  // Not through a link: a transcript is read and written beside only where
  // it really lies.
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

bool isSessionIDOption(const std::string& a) { return a == "--session-id" || a.rfind("--session-id=", 0) == 0; }

// What follows "--" is not an option. Without one the result is args.size(), so callers can use it
// as a loop bound either way.
std::size_t firstDoubleDash(const ToolArgs& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") return i;
  }
  return args.size();
}

}  // namespace

void claudeSessionRecovery::discard() const {
  // A redirect or guard-only result points at files that were there before, which must stay.
  if (!CreatedClone) return;
  if (!CleanPath.empty()) (void)base::removeFile(CleanPath);
  if (!MarkerPath.empty()) (void)base::removeFile(MarkerPath);
}

std::string claudeSessionRecovery::message() const {
  // Tested first because a guard-only recovery carries Pollution as well and would otherwise get
  // the message about a new copy.
  if (GuardOnly) {
    return i18n::Tf("use.claude_polluted_resume_selfrecovered", {NewSessionID, Pollution->FirstTimestamp});
  }
  if (Pollution) {
    return i18n::Tf("use.claude_polluted_resume_recovered",
                    {OriginalSessionID, Pollution->FirstTimestamp, Pollution->AffectedMessages, NewSessionID});
  }
  return i18n::Tf("use.claude_resume_redirected", {OriginalSessionID, NewSessionID});
}

std::optional<ExplicitResume> explicitClaudeResume(const ToolArgs& args) {
  std::optional<ExplicitResume> found;
  const std::size_t end = firstDoubleDash(args);
  for (std::size_t i = 0; i < end; ++i) {
    const std::string& a = args[i];
    // Makes the request ambiguous even after a resume option was found, so nothing is returned.
    if (a == "--continue" || a == "-c") return std::nullopt;
    if (a == "--resume" || a == "-r") {
      if (found || i + 1 == args.size()) return std::nullopt;
      const std::string& next = args[i + 1];
      // A value with a leading dash is another option, so the resume option has no id of its own.
      if (!next.empty() && next[0] == '-') return std::nullopt;
      // The value is looked at again as an ordinary argument.
      found = ExplicitResume{next, i, i + 2};
    } else if (a.rfind("--resume=", 0) == 0) {
      // 9 is the length of "--resume=", so this refuses an empty value as well as a second resume
      // option.
      if (found || a.size() == 9) return std::nullopt;
      found = ExplicitResume{a.substr(9), i, i + 1};
    }
  }
  return found;
}

std::optional<fs::path> findClaudeSessionPath(const fs::path& claudeDir, const std::string& id) {
  // The id is only ever used as a literal name: it has the session id form,
  // so it holds no separator and no pattern character.
  if (claudeDir.empty() || !isClaudeSessionID(id)) return std::nullopt;
  std::optional<fs::path> match;
  std::error_code ec;
  for (fs::directory_iterator it(claudeDir / "projects", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code se;
    if (!fs::is_directory(it->symlink_status(se))) continue;
    fs::path candidate = it->path() / (id + ".jsonl");
    if (!isRegularFile(candidate)) continue;
    if (match) return std::nullopt;  // the same session in two projects: left alone
    match = std::move(candidate);
  }
  // A listing that broke off may have missed a second match, so the one found is not used.
  if (ec) return std::nullopt;
  return match;
}

bool sameClaudeWorkingDirectory(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ea, eb, eq;
  if (fs::exists(a, ea) && fs::exists(b, eb)) {
    const bool same = fs::equivalent(a, b, eq);
    // The file system's answer counts when both paths exist, which covers links and different
    // spellings. Otherwise the cleaned texts are compared.
    if (!eq) return same;
  }
  std::error_code ca, cb;
  const fs::path pa = fs::absolute(a, ca), pb = fs::absolute(b, cb);
  if (ca || cb) return false;
  // Cleaned as a path: "a/b/../c/" reads "a/c".
  auto clean = [](const fs::path& p) {
    fs::path n = p.lexically_normal();
    // Normalizing keeps a trailing separator, which leaves the file name empty; taking the parent
    // drops it. The root has no relative part and is left as it is.
    if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
    return n.string();
  };
  return clean(pa) == clean(pb);
}

std::optional<std::string> readClaudeRecoveryMarker(const fs::path& folder, const std::string& id) {
  if (!isClaudeSessionID(id)) return std::nullopt;
  auto content = base::readFile(folder / ("." + id + ".tollvane-recovery"), kMaxMarkerSize);
  if (!content) return std::nullopt;
  std::string marked = base::trimSpace(*content);
  // The content becomes part of a file name in the caller, so only a well-formed id is passed on.
  if (!isClaudeSessionID(marked)) return std::nullopt;
  return marked;
}

// Returns the marker's path, or an empty path if an id is malformed or the write fails; discard()
// skips an empty path.
fs::path writeClaudeRecoveryMarker(const fs::path& folder, const std::string& id, const std::string& newID) {
  if (!isClaudeSessionID(id) || !isClaudeSessionID(newID)) return {};
  const fs::path marker = folder / ("." + id + ".tollvane-recovery");
  base::WriteOptions opt;
  opt.mode = 0600;
  opt.createDirs = false;
  if (base::writeFileAtomic(marker, newID + "\n", opt)) return {};
  return marker;
}

std::optional<ToolArgs> rewriteClaudeClonedResumeArgs(const ToolArgs& args, const std::string& id) {
  const auto resume = explicitClaudeResume(args);
  if (!resume || !isClaudeSessionID(id)) return std::nullopt;
  const std::size_t end = firstDoubleDash(args);
  for (std::size_t i = 0; i < end; ++i) {
    // A session id option elsewhere would compete with the new id, so the rewrite is refused. The
    // resume option and its value are left out of the test.
    if ((i < resume->option || i >= resume->afterValue) && isSessionIDOption(args[i])) return std::nullopt;
  }
  const bool separate = resume->afterValue == resume->option + 2;
  ToolArgs out;
  out.reserve(args.size());
  // With id B, {"-r", "A", "--fork-session", "x"} becomes {"-r", "B", "x"}. Arguments from "--" on
  // are copied unchanged, even one spelled "--fork-session".
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i == resume->option) {
      if (separate) {
        out.push_back(args[i]);
        out.push_back(id);
      } else {
        out.push_back("--resume=" + id);
      }
      continue;
    }
    if (separate && i == resume->option + 1) continue;
    if (i < end && args[i] == "--fork-session") continue;
    out.push_back(args[i]);
  }
  return out;
}

base::Result<RecoveryOutcome> recoverClaudeResumeFromDir(const ToolArgs& args, const fs::path& claudeDir,
                                                         const std::string& workingDir, const std::string& newID) {
  RecoveryOutcome unchanged{args, std::nullopt};
  const auto resume = explicitClaudeResume(args);
  if (!resume || claudeDir.empty() || !isClaudeSessionID(resume->id)) return unchanged;
  const std::string asked = resume->id;
  auto transcript = findClaudeSessionPath(claudeDir, asked);
  if (!transcript) return unchanged;
  const fs::path folder = transcript->parent_path();

  std::string current = asked;
  // The hop limit ends the walk even if markers form a circle. `current` and `transcript` move
  // together, and only when the next transcript exists.
  for (int hop = 0; hop < kMaxRecoveryMarkerHops; ++hop) {
    const auto marked = readClaudeRecoveryMarker(folder, current);
    if (!marked) break;
    const fs::path next = folder / (*marked + ".jsonl");
    if (!isRegularFile(next)) break;
    current = *marked;
    transcript = next;
  }
  const bool redirected = current != asked;

  auto detected = detectClaudeSessionPollution(*transcript);
  if (!detected) return detected.error();
  if (!detected->has_value()) {
    if (!redirected) return unchanged;
    auto rewritten = rewriteClaudeClonedResumeArgs(args, current);
    if (!rewritten) return unchanged;
    claudeSessionRecovery r;
    r.OriginalSessionID = asked;
    r.NewSessionID = current;
    return RecoveryOutcome{std::move(*rewritten), std::move(r)};
  }

  const claudeSessionPollution& pollution = **detected;
  // A polluted session is changed only when it belongs to the working directory; one that records
  // no directory is left alone.
  if (pollution.SessionCWD.empty() || !sameClaudeWorkingDirectory(pollution.SessionCWD, workingDir)) return unchanged;
  claudeSessionRecovery r;
  r.OriginalSessionID = asked;
  r.Pollution = pollution;
  if (pollution.SelfRecovered) {
    ToolArgs out = args;
    if (redirected) {
      auto rewritten = rewriteClaudeClonedResumeArgs(args, current);
      if (!rewritten) return unchanged;
      out = std::move(*rewritten);
    }
    r.NewSessionID = current;
    r.GuardOnly = true;
    return RecoveryOutcome{std::move(out), std::move(r)};
  }
  // Done before copying, so arguments that cannot be rewritten leave no new file behind.
  auto rewritten = rewriteClaudeClonedResumeArgs(args, newID);
  if (!rewritten) return unchanged;
  auto clean = cloneClaudeSessionPrefix(*transcript, current, newID, pollution.FirstLine);
  if (!clean) return clean.error();
  r.NewSessionID = newID;
  r.CreatedClone = true;
  r.CleanPath = *clean;
  // Written only once the copy exists, and under `current`, not the id asked for: a later resume
  // follows the chain one hop further. If this fails the copy is still used, without a marker.
  r.MarkerPath = writeClaudeRecoveryMarker(folder, current, newID);
  return RecoveryOutcome{std::move(*rewritten), std::move(r)};
}

base::Result<RecoveryOutcome> recoverClaudeResume(const ToolArgs& args, const fs::path& claudeDir,
                                                  const std::string& newID) {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return RecoveryOutcome{args, std::nullopt};
  return recoverClaudeResumeFromDir(args, claudeDir, cwd.string(), newID);
}

RecoveryOutcome prepareClaudeSessionRecovery(const ToolArgs& args, const fs::path& claudeDir,
                                             const RandomSource& random) {
  // Checked first so that no random id is drawn when there is nothing to resume.
  if (!explicitClaudeResume(args)) return {args, std::nullopt};
  auto newID = newClaudeSessionID(random);
  if (!newID) return {args, std::nullopt};
  auto outcome = recoverClaudeResume(args, claudeDir, *newID);
  // An error is dropped here, so an unreadable transcript does not keep the tool from starting
  // with its own arguments.
  if (!outcome) return {args, std::nullopt};
  return std::move(*outcome);
}

}  // namespace tollvane::cmd
