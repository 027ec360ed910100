// Test seam of the window layer, active only when TOLLVANE_CONNECT_TEST_REPORT
// names a file: the app then appends what crosses the bridge to that file
// (one line per event, with the wall-clock time in milliseconds), and
//   TOLLVANE_CONNECT_TEST_EXIT_AFTER   comma-separated command keys: once the
//                                      answer to one of them has reached the
//                                      page, the app saves a snapshot and quits;
//                                      a key "a+b" waits for answers to both
//   TOLLVANE_CONNECT_TEST_SNAPSHOT     PNG file for that snapshot of the page
//   TOLLVANE_CONNECT_TEST_TIMEOUT_MS   quit with status 3 if that never happens
// It reads nothing from the page and changes nothing the page sees.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tollvane::desktop::gtk {

class TestSeam {
 public:
  // Nothing when the seam is off.
  static std::unique_ptr<TestSeam> fromEnvironment();

  void note(std::string_view event, std::string_view detail = {});
  // A call received from the page.
  void received(std::string_view text);
  // Whether the reply with this id completes the run.
  bool exitsAfter(std::uint64_t replyId);

  const std::string& snapshotPath() const { return snapshot_; }
  int timeoutMs() const { return timeoutMs_; }

 private:
  std::string reportPath_, snapshot_;
  std::set<std::string> exitAfter_;
  std::set<std::string> answered_;
  std::map<std::uint64_t, std::string> calls_;
  int timeoutMs_ = 0;
  std::mutex mutex_;
};

}  // namespace tollvane::desktop::gtk
