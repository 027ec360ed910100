/*
 * Turns environment variables into a probe object that the app's window code can call through the
 * WindowProbe interface. The factory reads the settings once, and the later calls append events to
 * the report, decide when the run may end, and pick up request files. A message from the page is
 * remembered by its id in received(), so that exitsAfter() can later tie the reply with that id to
 * a command. The report file and the two maps behind this are guarded by one mutex, which is not
 * recursive.
 */
#include "tests/desktop/window_probe/env_probe.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/fs.h"
#include "base/platform/process.h"
#include "base/strings.h"
#include "desktop/src/shell/bridge.h"
#include "desktop/src/update/install.h"

namespace tollvane::desktop::gtk {

std::unique_ptr<EnvProbe> EnvProbe::fromEnvironment() {
  // An unset and an empty report path both give a null probe, which main passes on as a null
  // pointer.
  auto report = probe_variable("TOLLVANE_CONNECT_TEST_REPORT");
  if (!report || report->empty()) return nullptr;
  auto probe = std::make_unique<EnvProbe>();
  probe->reportPath_ = *report;
  probe->snapshot_ = probe_variable("TOLLVANE_CONNECT_TEST_SNAPSHOT").value_or("");
  if (auto page = probe_variable("TOLLVANE_CONNECT_TEST_PAGE_SCRIPT"); page && !page->empty())
    probe->pageScript_ = base::readFile(*page).value_or("");
  probe->requests_ = probe_variable("TOLLVANE_CONNECT_TEST_REQUESTS").value_or("");
  probe->startQuery_ = probe_variable("TOLLVANE_CONNECT_TEST_START_QUERY").value_or("");
  std::string list = probe_variable("TOLLVANE_CONNECT_TEST_EXIT_AFTER").value_or("");
  // Empty entries are skipped and the set drops repeats: "a,,b" gives a and b. An empty list runs
  // the loop once and adds nothing.
  for (std::size_t pos = 0; pos <= list.size();) {
    std::size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    if (end > pos) probe->exitAfter_.insert(list.substr(pos, end - pos));
    pos = end + 1;
  }
  // std::stoi throws on text without a leading number and on a value too large for int; both end
  // as 0, like an unset variable.
  try {
    probe->timeoutMs_ = std::stoi(probe_variable("TOLLVANE_CONNECT_TEST_TIMEOUT_MS").value_or("0"));
  } catch (...) {
    probe->timeoutMs_ = 0;
  }
  return probe;
}

void EnvProbe::note(std::string_view event, std::string_view detail) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  std::lock_guard l(mutex_);
  // Declared after the lock, so the stream is closed, and its line written out, before another
  // thread can open the report.
  std::ofstream out(reportPath_, std::ios::app);
  out << ms << " " << event;
  if (!detail.empty()) out << " " << detail;
  out << "\n";
}

void EnvProbe::received(std::string_view text) {
  // Noted before the lock is taken here, because note() locks the same mutex. Text that does not
  // parse is still in the report, but leaves no id to match.
  note("received", text);
  auto msg = parseBridgeMessage(text);
  if (!msg) return;
  std::lock_guard l(mutex_);
  calls_[msg->id] = msg->cmd;
}

// Call it once per reply: each call with a known id counts one more answer, and that count is what
// "cmd*N" compares. An unknown id changes nothing.
bool EnvProbe::exitsAfter(std::uint64_t replyId) {
  std::lock_guard l(mutex_);
  auto it = calls_.find(replyId);
  if (it == calls_.end()) return false;
  ++answered_[it->second];
  // A key is one command, or commands joined by "+" that must all be
  // answered; "cmd*N" waits for the Nth answer of that command.
  for (const auto& key : exitAfter_) {
    // Passes over keys whose text lacks the command just answered, so an unrelated reply does not
    // end the run on a key completed earlier. The loop below compares whole names.
    bool all = key.find(it->second) != std::string::npos;
    // For "a+b*2" the parts are "a", needing 1 answer, and "b*2", cut to "b" and needing 2. The
    // first part short of its count ends the loop.
    for (std::size_t pos = 0; all && pos <= key.size();) {
      std::size_t end = key.find('+', pos);
      if (end == std::string::npos) end = key.size();
      std::string part = key.substr(pos, end - pos);
      int times = 1;
      if (auto star = part.find('*'); star != std::string::npos) {
        times = std::atoi(part.c_str() + star + 1);
        part.resize(star);
      }
      auto seen = answered_.find(part);
      all = seen != answered_.end() && seen->second >= times;
      pos = end + 1;
    }
    if (all) return true;
  }
  return false;
}

void EnvProbe::configureUpdater(UpdaterState& state) {
  auto env = [](const char* name) { return probe_variable(name).value_or(""); };
  const std::string manifest = env("TOLLVANE_CONNECT_TEST_UPDATE_MANIFEST");
  const std::string notes = env("TOLLVANE_CONNECT_TEST_UPDATE_NOTES");
  const std::string ca = env("TOLLVANE_CONNECT_TEST_UPDATE_CA");
  // Emptied first, so that the addresses the state came with are gone even when the test names
  // none.
  state.settings.endpoints.clear();
  state.notes.mirrors.clear();
  if (!manifest.empty()) state.settings.endpoints.push_back(manifest);
  if (!notes.empty()) state.notes.mirrors.push_back(notes);
  state.settings.caFile = ca;
  state.notes.caFile = ca;
  // A key file that cannot be read leaves the state's public key as it was; likewise the installer
  // stays unless a folder is named.
  if (auto key = base::readFile(env("TOLLVANE_CONNECT_TEST_UPDATE_PUBKEY")); key.ok()) state.settings.pubkey = *key;
  if (const std::string dir = env("TOLLVANE_CONNECT_TEST_UPDATE_DIR"); !dir.empty()) {
    InstallLayout layout;
    layout.dir = dir;
    state.installer = platformUpdateInstaller(layout);
  }
  note("updater", manifest.empty() ? "no manifest" : manifest);
}

namespace {

// The file's text, once: it is removed as it is read.
std::optional<std::string> takeFile(const std::string& path) {
  auto text = base::readFile(path);
  if (!text) return std::nullopt;
  // With an error code, a failed removal does not throw, and the text is still returned.
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return *text;
}

}  // namespace

std::optional<std::string> EnvProbe::takeQuestion() {
  if (requests_.empty()) return std::nullopt;
  return takeFile(requests_ + "/question.js");
}

std::optional<std::string> EnvProbe::takePictureRequest() {
  if (requests_.empty()) return std::nullopt;
  auto file = takeFile(requests_ + "/picture");
  if (!file) return std::nullopt;
  // Trimmed so that a newline at the end of the request file does not become part of the picture's
  // file name.
  return base::trimSpace(*file);
}

// What counts is that the file can be read; its text is ignored.
bool EnvProbe::takeQuitRequest() { return !requests_.empty() && takeFile(requests_ + "/quit").has_value(); }

bool EnvProbe::recordsRestart(const std::vector<std::string>& args) {
  std::string joined;
  for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
  note("restart", joined);
  return true;
}

}  // namespace tollvane::desktop::gtk
