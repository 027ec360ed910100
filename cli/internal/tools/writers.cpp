/*
 * Holds the file, quoting and Codex helpers that the configuration writers build on. Failures come
 * back as error values. realLaunchProbes bundles the calls that touch the real system, among them
 * codexModelMetadata, which runs the codex command through askedOnce so that the process shares
 * one answer. removePreparedCodexProfile deletes only inside the folder that persistentCodexHome
 * names.
 */
#include "cli/internal/tools/writers.h"

#include <cstdio>
#include <mutex>

#include "base/fs.h"
#include "base/gofmt.h"
#include "base/platform/process.h"
#include "base/strings.h"
#include "sdk/config/config.h"

namespace tollvane::tools {

base::Error writeFileAtomic(const fs::path& path, std::string_view data, unsigned mode) {
  base::WriteOptions opt;
  opt.mode = mode;
  opt.createDirs = false;
  return base::writeFileAtomic(path, data, opt);
}

std::string tomlBasicQuote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const base::DecodedRune r = base::decodeRune(text, i);
      // The size tells a bad byte from a real U+FFFD in the text: the real one takes three bytes
      // and is copied as it is. A bad byte advances i by one, so the bytes after it are still
      // read.
      if (r.rune == 0xFFFD && r.size == 1) {
        out += "\xEF\xBF\xBD";  // U+FFFD: a TOML file must be valid UTF-8
      } else {
        out.append(text.substr(i, r.size));
      }
      i += r.size;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

namespace {

base::Result<std::string> runCodexMetadataCommand() {
  auto codex = platform::lookPath("codex");
  if (!codex) return base::Error::New("exec: \"codex\": executable file not found in $PATH");
  platform::SpawnOptions opt;
  opt.argv = {codex->string(), "debug", "models", "--bundled"};
  // With no input to read, the command cannot sit waiting on the user's terminal.
  opt.in = platform::Stdio::Null;
  auto res = platform::run(opt, std::chrono::seconds(30));
  if (!res.ok()) return res.error();
  if (res->timedOut) return base::Error::New("codex debug models: timed out");
  if (res->status.shellStatus() != 0) {
    return base::Error::New("codex debug models: exit status " + std::to_string(res->status.shellStatus()));
  }
  return res->out;
}

}  // namespace

std::function<base::Result<std::string>()> askedOnce(std::function<base::Result<std::string>()> source) {
  struct Once {
    std::mutex mu;
    std::function<base::Result<std::string>()> source;
    std::optional<base::Result<std::string>> result;
  };
  // Shared ownership lets every copy of the returned function use the same lock and result.
  auto once = std::make_shared<Once>();
  once->source = std::move(source);
  return [once]() -> base::Result<std::string> {
    // Held across the question so concurrent callers wait for the one answer.
    std::lock_guard<std::mutex> lock(once->mu);
    // A failure is kept as well, so a codex installed later is not noticed by this process. The
    // source must not call the returned function itself, because the lock is already held.
    if (!once->result) once->result = once->source();
    return *once->result;
  };
}

base::Result<std::string> codexModelMetadata() {
  static const auto once = askedOnce(runCodexMetadataCommand);
  return once();
}

LaunchProbes realLaunchProbes() {
  return {.processAlive = [](int pid) { return platform::isAlive(pid); },
          .findGit = [](const std::string& path) -> std::optional<fs::path> {
            // Searches the PATH it is given, not this process's own.
            auto git = platform::lookPath("git", platform::Env{{"PATH", path}});
            if (!git) return std::nullopt;
            std::error_code ec;
            auto abs = fs::absolute(*git, ec);
            // If no absolute form can be made, the path is returned as it was found.
            return ec ? *git : abs;
          },
          .codexModelMetadata = codexModelMetadata};
}

base::Result<fs::path> persistentCodexHome(const config::Store& store) {
  auto dir = store.Dir();
  if (!dir.ok()) return dir.error();
  return *dir / "codex-home";
}

base::Error removePreparedCodexProfile(const fs::path& home, const config::Store& store) {
  auto persistent = persistentCodexHome(store);
  if (!persistent.ok()) return persistent.error();
  std::string copyName;
  if (auto rec = base::readFile(home / kCodexProfileRecordFile, 4096); rec.ok()) {
    std::string text(base::trimSpaceASCII(*rec));
    fs::path p(text);
    // The comparison is on text alone and does not touch the disk. A relative path in the record
    // gives an empty result, which the next check refuses.
    fs::path rel =
        p.is_absolute() ? p.lexically_normal().lexically_relative(persistent->lexically_normal()) : fs::path();
    std::string r = rel.generic_string();
    bool plain = !r.empty() && r.find('/') == std::string::npos && r != "." && r != "..";
    const std::string pre = "tollvane-codex-", suf = ".config.toml";
    // The recorded name counts only if it is a direct child of the persistent home with the
    // expected prefix and ending. The length test comes first because the subtraction below would
    // wrap on a shorter name.
    if (plain && r.size() >= pre.size() + suf.size() && r.rfind(pre, 0) == 0 &&
        r.compare(r.size() - suf.size(), suf.size(), suf) == 0) {
      copyName = r;
    }
  }
  // Without a usable record the name is derived from the folder: ".reaping-codex-ab" loses its
  // prefix and gives "tollvane-codex-ab.config.toml". A folder not named "codex-…" has no copy to
  // remove, so that is a success.
  if (copyName.empty()) {
    std::string name = home.filename().string();
    const std::string reaping = ".reaping-";
    if (name.rfind(reaping, 0) == 0) name = name.substr(reaping.size());
    if (name.rfind("codex-", 0) != 0) return {};
    copyName = "tollvane-" + name + ".config.toml";
  }
  std::error_code ec;
  fs::remove(*persistent / copyName, ec);
  // A copy that is already gone is no error, so the removal can be repeated.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return base::errorf("remove prepared Codex profile: %w", {base::Error::New(ec.message())});
  }
  return {};
}

}  // namespace tollvane::tools
