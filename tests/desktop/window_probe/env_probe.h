// The window probe of the test builds of the app, set from the environment:
// active only when TOLLVANE_CONNECT_TEST_REPORT names a file. The app then
// appends what crosses the bridge to that file (one line per event, with the
// wall-clock time in milliseconds), and
//   TOLLVANE_CONNECT_TEST_EXIT_AFTER   comma-separated command keys: once the
//                                      answer to one of them has reached the
//                                      page, the app saves a snapshot and quits;
//                                      a key "a+b" waits for answers to both,
//                                      "a*2" for the second answer of a
//   TOLLVANE_CONNECT_TEST_SNAPSHOT     PNG file for that snapshot of the page
//   TOLLVANE_CONNECT_TEST_TIMEOUT_MS   quit with status 3 if that never happens
//   TOLLVANE_CONNECT_TEST_START_QUERY  the query the page is first loaded with
//                                      ("?view=tools&target=chatbox")
// The self-updater of a test run asks no outside host: without
//   TOLLVANE_CONNECT_TEST_UPDATE_MANIFEST  the release manifest's URL
//   TOLLVANE_CONNECT_TEST_UPDATE_NOTES     the release notes' URL
//   TOLLVANE_CONNECT_TEST_UPDATE_CA        the hosts' CA certificate file
//   TOLLVANE_CONNECT_TEST_UPDATE_PUBKEY    the minisign public-key file
//   TOLLVANE_CONNECT_TEST_UPDATE_DIR       the folder an update is installed in
// it has no manifest and no notes mirror. A relaunch is recorded in the
// report ("restart" and the arguments) instead of started. And
//   TOLLVANE_CONNECT_TEST_PAGE_SCRIPT  file of a script the page runs before
//                                      its own (a stored choice, a faster
//                                      clock for a long run)
//   TOLLVANE_CONNECT_TEST_REQUESTS     a folder the test puts its requests
//                                      in, each taken (and removed) once:
//                                      "question.js", a script whose value
//                                      the app notes as "inspected", and
//                                      "picture", which names the PNG file
//                                      for a picture of the page, noted as
//                                      "picture"
// Without the page script and the requests it reads nothing from the page
// and changes nothing the page sees. Only the test executables link it; the
// shipped app reads none of these variables.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/shell/gtk/gtk_app.h"

namespace tollvane::desktop::gtk {

// The value of one of the probe's variables. Defined in a unit of its own, so
// that every name reaches it as a pointer to its text: a compiler that builds
// a string from a literal in place may write the name as immediate values,
// and the check that the shipped app holds none of these names
// (no_test_hooks.sh) first finds each of them as text in the test build.
std::optional<std::string> probe_variable(const char* name);

class EnvProbe : public WindowProbe {
 public:
  // Nothing when the probe is off.
  static std::unique_ptr<EnvProbe> fromEnvironment();

  void note(std::string_view event, std::string_view detail = {}) override;
  void received(std::string_view text) override;
  bool exitsAfter(std::uint64_t replyId) override;
  std::string snapshotPath() const override { return snapshot_; }
  int timeoutMs() const override { return timeoutMs_; }
  std::string startQuery() const override { return startQuery_; }
  void configureUpdater(UpdaterState& state) override;
  bool recordsRestart(const std::vector<std::string>& args) override;
  std::string pageScript() const override { return pageScript_; }
  bool takesRequests() const override { return !requests_.empty(); }
  std::optional<std::string> takeQuestion() override;
  std::optional<std::string> takePictureRequest() override;
  bool takeQuitRequest() override;

 private:
  std::string reportPath_, snapshot_, pageScript_, requests_, startQuery_;
  std::set<std::string> exitAfter_;
  std::map<std::string, int> answered_;
  std::map<std::uint64_t, std::string> calls_;
  int timeoutMs_ = 0;
  std::mutex mutex_;
};

}  // namespace tollvane::desktop::gtk
