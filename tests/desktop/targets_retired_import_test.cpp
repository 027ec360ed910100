/*
 * Checks the clean-up of a leftover provider import: a pending JSON file goes once the process
 * named in its owner record is gone and the file still has the digest recorded there. The string
 * builders at the top make owner records, well-formed or broken, and the fixture gives each test a
 * fake machine with one live process. The table test writes both files, runs the clean-up and
 * compares the error code and which files remain. Later tests cover blocking, the digest-checked
 * removal by itself and the real process probe.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <future>
#include <optional>

#include "base/crypto.h"
#include "base/fs.h"
#include "base/platform/process.h"
#include "desktop/src/targets/retired_import.h"
#include "tests/desktop/target_fakes.h"

namespace tollvane::desktop::targets {
namespace {

using testing::TargetMachine;

const std::string kPending = R"({"provider":"secret"})";

// The digest as a JSON array of byte values. The modulo lets a caller ask for more elements than
// the hash has bytes; asking for 31 gives an array one short.
std::string digest_json(const std::string& content, int elements = 32) {
  const std::string sum = base::sha256(content);
  std::string out = "[";
  for (int i = 0; i < elements; ++i) {
    if (i) out += ",";
    // Without the unsigned cast, a byte such as 0xff would print as -1 where char is signed, not
    // as 255.
    out += std::to_string(static_cast<unsigned char>(sum[static_cast<std::size_t>(i) % sum.size()]));
  }
  return out + "]";
}

// The length is right at 32 elements, so just the first value, one above what a byte holds, can be
// the cause of a refusal.
std::string digest256() {
  std::string out = "[256";
  for (int i = 1; i < 32; ++i) out += ",0";
  return out + "]";
}

// The extra text lands between the digest and the closing brace, so it must bring its own leading
// comma.
std::string owner(int version, std::uint64_t pid, std::uint64_t start, const std::string& digest,
                  const std::string& extra = "") {
  return R"({"version":)" + std::to_string(version) + R"(,"instanceId":"i-1","processId":)" + std::to_string(pid) +
         R"(,"processStartTime":)" + std::to_string(start) + R"(,"digest":)" + digest + extra + "}";
}

struct RetiredImport : ::testing::Test {
  TargetMachine m;
  const std::string dir = "home/.codex-session-delete/";
  void SetUp() override {
    m.env = {{"HOME", (m / "home").string()}};
    // Process id to start time. An owner counts as alive when both match: 4242 with 1700000001 is
    // a reused id.
    m.processes = {{4242, 1700000000}};
  }
  bool has(const std::string& name) { return fs::exists(m / (dir + name)); }
  base::Result<std::nullptr_t> run() { return cleanup_retired_pending_import(m.host()); }
};

TEST_F(RetiredImport, Outcomes) {
  struct Case {
    std::string name, owner;
    std::optional<std::string> pending;  // content, or none
    std::string code;                    // "" for success
    // pendingLeft has meaning only where a pending file was written.
    bool pendingLeft, ownerLeft;
  };
  const std::string d = digest_json(kPending);
  // Success does not imply removal: version 1 and start time 0 return no error yet leave both
  // files. The oversized file is 1 MiB plus one byte; a plain digest mismatch would have dropped
  // the owner record, so "internal" with both files left shows that size is judged apart from
  // content.
  const Case cases[] = {
      {"owner alive", owner(2, 4242, 1700000000, d), kPending, "", true, true},
      {"owner gone, digest matches", owner(2, 4343, 1700000000, d), kPending, "", false, false},
      {"pid reused by another program", owner(2, 4242, 1700000001, d), kPending, "", false, false},
      {"owner gone, file changed", owner(2, 4343, 1, d), std::string("other"), "", true, false},
      {"owner gone, no pending file", owner(2, 4343, 1, d), std::nullopt, "", false, false},
      {"version 1", owner(1, 4343, 1, d), kPending, "", true, true},
      {"start time 0", owner(2, 4343, 0, d), kPending, "", true, true},
      {"extra key", owner(2, 4343, 1, d, R"(,"x":1)"), kPending, "internal", true, true},
      {"31 digest elements", owner(2, 4343, 1, digest_json(kPending, 31)), kPending, "internal", true, true},
      {"digest element 256", owner(2, 4343, 1, digest256()), kPending, "internal", true, true},
      {"257-byte record", owner(2, 4343, 1, d) + std::string(257, ' '), kPending, "internal", true, true},
      {"oversized pending file", owner(2, 4343, 1, d), std::string(1048577, 'x'), "internal", true, true},
  };
  for (const auto& c : cases) {
    // Each case starts from nothing; a lock file left by the case before would satisfy the last
    // check below.
    fs::remove_all(m / "home");
    m.file(dir + "tollvane-connect-provider-import.sha256", c.owner);
    if (c.pending) m.file(dir + "pending-provider-import.json", *c.pending);
    auto r = run();
    EXPECT_EQ(r ? "" : codeOf(r), c.code) << c.name;
    EXPECT_EQ(has("pending-provider-import.json"), c.pending && c.pendingLeft) << c.name;
    EXPECT_EQ(has("tollvane-connect-provider-import.sha256"), c.ownerLeft) << c.name;
    EXPECT_TRUE(has("tollvane-connect-provider-import.lock")) << c.name;
  }
}

// Three ways to have no work: no home folder, an empty import folder, and no HOME variable.
TEST_F(RetiredImport, NothingToDoCreatesNothing) {
  EXPECT_TRUE(run());
  EXPECT_FALSE(fs::exists(m / "home"));
  m.folder(dir);
  EXPECT_TRUE(run());
  EXPECT_FALSE(has("tollvane-connect-provider-import.lock"));
  m.env.clear();
  EXPECT_TRUE(run());
}

// The clean-up runs at start-up before the window is usable: a lock that
// another process keeps, or an owner record that is a FIFO (whose open would
// wait for a writer), ends it within seconds with nothing touched.
TEST_F(RetiredImport, AHeldLockOrAFifoRecordEndsItWithinSeconds) {
  const std::string d = digest_json(kPending);
  const fs::path ownerPath = m / (dir + "tollvane-connect-provider-import.sha256");
  const fs::path lockPath = m / (dir + "tollvane-connect-provider-import.lock");
  enum class Trap { HeldLock, FifoRecord };
  for (Trap trap : {Trap::HeldLock, Trap::FifoRecord}) {
    fs::remove_all(m / "home");
    m.file(dir + "pending-provider-import.json", kPending);
    std::optional<base::FileLock> held;
    if (trap == Trap::HeldLock) {
      // This owner is gone and the digest matches, so without the held lock both files would be
      // deleted.
      m.file(dir + "tollvane-connect-provider-import.sha256", owner(2, 4343, 1, d));
      auto lock = base::FileLock::acquire(lockPath);  // another open of the file: it excludes ours
      ASSERT_TRUE(lock) << lock.error().message();
      held.emplace(std::move(*lock));
    } else {
      ASSERT_EQ(::mkfifo(ownerPath.c_str(), 0600), 0);
    }
    const auto start = std::chrono::steady_clock::now();
    // Runs on its own thread so that a hang can be noticed here.
    auto pending = std::async(std::launch::async, [&] { return run(); });
    if (pending.wait_for(std::chrono::seconds(8)) != std::future_status::ready) {
      ADD_FAILURE() << (trap == Trap::HeldLock ? "waited for the held lock" : "waited on the FIFO");
      if (held) held->release();
      // Opening the write end lets a reader stuck in open continue, or get() below would never
      // return. O_NONBLOCK makes this open fail at once when there is no reader.
      int fd = ::open(ownerPath.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    auto r = pending.get();
    // Five seconds is the limit under test; the eight above only decide when to unblock a stuck
    // run.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(r ? "" : codeOf(r), "internal");
    EXPECT_TRUE(has("pending-provider-import.json"));
    EXPECT_TRUE(base::exists(ownerPath));
  }
}

TEST(RemoveFileIfDigest, ReplacedFileIsRestored) {
  TargetMachine m;
  std::array<unsigned char, 32> digest{};
  const std::string sum = base::sha256("old");
  std::copy(sum.begin(), sum.end(), digest.begin());
  auto p = m.file("f", "old");
  ASSERT_TRUE(remove_file_if_digest(p, digest));
  EXPECT_FALSE(fs::exists(p));
  m.file("f", "new");
  EXPECT_EQ(codeOf(remove_file_if_digest(p, digest)), "internal");
  EXPECT_EQ(m.read("f"), "new");
  // One entry left means that the refused removal put the file back under its name and left no
  // temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(m.root()), fs::directory_iterator()), 1);
}

TEST(ProcessStartTime, OwnProcess) {
  auto self = platform::processStartTime(platform::currentPid());
  ASSERT_TRUE(self);
  EXPECT_LE(*self, static_cast<std::uint64_t>(std::time(nullptr)));
  // The bounds pin the unit to seconds since the epoch; seconds since boot would fall far below.
  EXPECT_GT(*self, 1600000000u);
  EXPECT_FALSE(platform::processStartTime(0));
  // The running app itself counts as an alive owner with the system's probe.
  TargetMachine m;
  m.env = {{"HOME", (m / "home").string()}};
  m.file("home/.codex-session-delete/tollvane-connect-provider-import.sha256",
         owner(2, static_cast<std::uint64_t>(platform::currentPid()), *self, digest_json(kPending)));
  m.file("home/.codex-session-delete/pending-provider-import.json", kPending);
  auto host = m.host();
  // Swaps the fake process table for the real probe. If its answer differed from the recorded
  // start time, the owner would count as gone and the matching pending file would be deleted.
  host.process_start_time = system_target_host().process_start_time;
  EXPECT_TRUE(cleanup_retired_pending_import(host));
  EXPECT_TRUE(fs::exists(m / "home/.codex-session-delete/pending-provider-import.json"));
}

}  // namespace
}  // namespace tollvane::desktop::targets
