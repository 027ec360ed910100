/*
 * Drives the configuration store against real files in temporary folders and checks paths, file
 * modes, exact JSON bytes and error texts. Most tests go through a fixture that points the
 * environment at a fresh home, finds the folder from it and builds a new store for each call, so
 * the files on disk are what calls share. The later tests build stores directly on given folders,
 * or on a folder that could not be resolved. Throughout, an error object that converts to true
 * means failure, so a successful write is asserted with ASSERT_FALSE.
 */
#include "sdk/config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/temp_dir.h"

namespace tollvane::config {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, then truncates and rewrites the file in place. The temporary
// stream closes at the end of its statement, so the bytes are in the file when this returns. It
// opens through a symbolic link, so writing to a linked path changes the target. NUL bytes in the
// string are written like any others.
void writeAll(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

// Gives the permission bits alone: the mask drops the file type, so results compare directly with
// values such as 0600. stat follows links, so for a link this is the mode of its target.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// A temporary HOME for each test, with XDG_CONFIG_HOME moved to a folder of
// its own so that the two roots of the configuration directory differ.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must run before any call to store(), which reads the variable again each time. A test that
    // changes it afterwards can no longer use the helpers below, because store() expects the
    // folder found to equal dir_.
    env_.set("XDG_CONFIG_HOME", (home_.home() / "xdg").string());
    // Names the folder without creating it. The home stays empty until a test writes something,
    // which ConfigDirFollowsXDGThenHome relies on.
    dir_ = home_.home() / "xdg" / "tollvane";
  }
  void writeSettings(const std::string& json) { writeAll(dir_ / "settings.json", json); }
  void writeCredentials(const std::string& json) { writeAll(dir_ / "credentials.json", json); }
  // The store of the folder the environment names, found the way the entry finds it.
  Store store() const {
    auto dir = ConfigDir();
    EXPECT_TRUE(dir.ok());
    EXPECT_EQ(*dir, dir_);
    return Store(dir);
  }
  // These helpers forward to a store made for that one call. A value that comes back from Load
  // after Save has therefore been through the file, not through memory kept in a store object.
  base::Result<fs::path> EnsureLogPath(std::string_view name) const { return store().EnsureLogPath(name); }
  base::Result<Credentials> Load() const { return store().Load(); }
  base::Error Save(const Credentials& c) const { return store().Save(c); }
  base::Error Delete() const { return store().Delete(); }
  base::Result<Settings> LoadSettings() const { return store().LoadSettings(); }
  base::Error SaveSettings(const Settings& s) const { return store().SaveSettings(s); }
  base::Result<Settings> UpdateSettings(const std::function<void(Settings&)>& change) const {
    return store().UpdateSettings(change);
  }
  std::string ResolveAPIBase(std::string_view explicitBase) const { return store().ResolveAPIBase(explicitBase); }
  std::string ResolveAPIBaseForBase(std::string_view stored) const { return store().ResolveAPIBaseForBase(stored); }

  // Members are destroyed in reverse order, so env_ goes before home_, whose path its value was
  // built from.
  testsupport::ProcessHome home_;
  testsupport::ScopedEnv env_;
  fs::path dir_;
};

TEST_F(ConfigTest, ConfigDirFollowsXDGThenHome) {
  EXPECT_EQ(*ConfigDir(), dir_);
  // An empty variable counts as unset, so the lookup moves on to .config under the home instead of
  // building a path from an empty root.
  env_.set("XDG_CONFIG_HOME", "");
  EXPECT_EQ(*ConfigDir(), home_.home() / ".config" / "tollvane");
  EXPECT_TRUE(fs::is_empty(home_.home())) << "ConfigDir must not create anything";
}

TEST_F(ConfigTest, EnsureLogPathCreatesOwnerOnlyDir) {
  auto p = EnsureLogPath("use.log");
  ASSERT_TRUE(p.ok()) << p.error().message();
  // The folder and its missing parent are created on the way, and the folder gets mode 0700
  // because the credentials live there as well.
  EXPECT_EQ(*p, dir_ / "use.log");
  EXPECT_EQ(modeOf(dir_), 0700u);
}

TEST_F(ConfigTest, LoadMissingIsNotLoggedIn) {
  auto c = Load();
  ASSERT_FALSE(c.ok());
  // Callers tell signed out from broken by this error value. A file that exists but does not parse
  // must not match it, as CorruptCredentialsGiveClearErrorAndStayUntouched checks.
  EXPECT_TRUE(base::is(c.error(), ErrNotLoggedIn));
  EXPECT_EQ(c.error().message(), "not logged in");
}

// Compares the whole file byte for byte, so a change in key order, indent, escaping or final
// newline fails here. The order is fixed by the encoder and is not alphabetical: api_base comes
// before access_token.
TEST_F(ConfigTest, CredentialsRoundTripWithKeyOrderAndMode) {
  Credentials c;
  c.APIBase = "https://relay.example.com";
  c.AccessToken = "at-1";
  c.RelayKey = "sk-relay";
  c.RelayKeyTokenID = 42;
  c.RelayKeySystemChecked = true;
  c.RefreshToken = "rt";
  c.RelayKeyExpiresAt = 1800000000;
  c.OAuthClientID = "tollvane-cli";
  c.UserID = 7;
  c.Username = "ann<&>";
  c.Role = 10;
  c.AvatarURL = "https://x/a.png";
  ASSERT_FALSE(Save(c));

  const fs::path file = dir_ / "credentials.json";
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(dir_), 0700u);
  EXPECT_EQ(testsupport::readText(file),
            "{\n"
            "  \"api_base\": \"https://relay.example.com\",\n"
            "  \"access_token\": \"at-1\",\n"
            "  \"relay_key\": \"sk-relay\",\n"
            "  \"relay_key_token_id\": 42,\n"
            "  \"relay_key_system_checked\": true,\n"
            "  \"refresh_token\": \"rt\",\n"
            "  \"relay_key_expires_at\": 1800000000,\n"
            "  \"oauth_client_id\": \"tollvane-cli\",\n"
            "  \"user_id\": 7,\n"
            "  \"username\": \"ann\\u003c\\u0026\\u003e\",\n"
            "  \"role\": 10,\n"
            "  \"avatar_url\": \"https://x/a.png\"\n"
            "}");
  auto back = Load();
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, c);
  EXPECT_TRUE(back->IsOAuthSession());
}

TEST_F(ConfigTest, EmptyOptionalCredentialFieldsAreLeftOut) {
  // The two keys that remain are written even when empty. The other strings, numbers and flags are
  // dropped at their empty, zero or false value.
  ASSERT_FALSE(Save(Credentials{}));
  EXPECT_EQ(testsupport::readText(dir_ / "credentials.json"), "{\n  \"api_base\": \"\",\n  \"access_token\": \"\"\n}");
}

TEST_F(ConfigTest, LoadNormalisesStoredBaseAndIgnoresUnknownKeys) {
  struct Case {
    std::string stored, want;
  } cases[] = {{"", std::string(deployment::kGlobalAPIBase)},
               {"///", std::string(deployment::kGlobalAPIBase)},
               {"https://custom.example/", "https://custom.example"}};
  for (const auto& tc : cases) {
    writeCredentials("{\"api_base\":\"" + tc.stored + "\",\"access_token\":\"\",\"extra\":[1,2]}");
    auto c = Load();
    ASSERT_TRUE(c.ok()) << c.error().message();
    EXPECT_EQ(c->APIBase, tc.want) << tc.stored;
    // An empty token is not an error for Load. The file exists and parses, so the result is a
    // record, not ErrNotLoggedIn.
    EXPECT_EQ(c->AccessToken, "");
  }
}

// A record read again gives what the file holds now, even when it was
// rewritten in place at once with as many bytes, through the store that read
// it first and through a copy of it; a record that no longer parses fails.
TEST_F(ConfigTest, RecordsReadAgainGiveWhatTheFileHoldsNow) {
  const Store first = store();
  const Store copy = first;  // NOLINT(performance-unnecessary-copy-initialization)
  // The two passes swap which store reads first. The second pass also starts from the unparsable
  // files left by the first, so it shows that an earlier failure does not stick to a store.
  for (const Store* s : {&first, &copy}) {
    writeCredentials(R"({"api_base":"https://a.example","access_token":"t1"})");
    writeSettings(R"({"language":"en"})");
    ASSERT_EQ(s->Load()->AccessToken, "t1");
    ASSERT_EQ(s->LoadSettings()->Language, "en");
    ASSERT_EQ(s->Load()->AccessToken, "t1");
    // "t1" to "t2" and "en" to "de" keep the length, and the rewrite follows at once, so a cache
    // that trusted size or a coarse modification time would return the old value here.
    writeCredentials(R"({"api_base":"https://a.example","access_token":"t2"})");
    writeSettings(R"({"language":"de"})");
    EXPECT_EQ(first.Load()->AccessToken, "t2");
    EXPECT_EQ(copy.LoadSettings()->Language, "de");
    // A number where text belongs is valid JSON of the wrong type. It must fail, and must not give
    // back the value read before.
    writeCredentials(R"({"api_base":"https://a.example","access_token":2})");
    writeSettings(R"({"language":2})");
    EXPECT_FALSE(s->Load().ok());
    EXPECT_FALSE(s->LoadSettings().ok());
  }
}

TEST_F(ConfigTest, LatinOneNameIsReadWithAReplacementCharacter) {
  // \xE9 and \xFC are Latin-1 letters and not valid UTF-8 where they stand. Each becomes one
  // U+FFFD, the bytes EF BF BD, and the character after it survives: the space after "Jos" and the
  // "l" after "M" are still there. The rest of the record loads normally.
  writeCredentials(
      "{\"api_base\":\"https://custom.example\",\"access_token\":\"t\",\"user_id\":4,"
      "\"username\":\"Jos\xE9 M\xFCller\"}");
  auto c = Load();
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->Username,
            "Jos\xEF\xBF\xBD M\xEF\xBF\xBD"
            "ller");
  EXPECT_EQ(c->UserID, 4);
  EXPECT_EQ(c->AccessToken, "t");
}

TEST_F(ConfigTest, CorruptCredentialsGiveClearErrorAndStayUntouched) {
  // The last one: junk after NUL bytes, which once read as the part before them.
  for (const std::string& bad :
       std::vector<std::string>{"{not json", "[1,2]", "{\"user_id\":\"seven\"}", "{\"role\":1.5}",
                                "{\"access_token\":\"t\"}" + std::string(3, '\0') + "{\"user_id\":"}) {
    writeCredentials(bad);
    auto c = Load();
    ASSERT_FALSE(c.ok()) << bad;
    EXPECT_FALSE(base::is(c.error(), ErrNotLoggedIn));
    EXPECT_EQ(c.error().message().rfind("parse credentials: ", 0), 0u) << c.error().message();
    // Load neither repairs nor removes a file it cannot parse, so the user can still recover its
    // content.
    EXPECT_EQ(testsupport::readText(dir_ / "credentials.json"), bad);
  }
}

TEST_F(ConfigTest, CorruptSettingsGiveClearErrorAndResolutionFallsBack) {
  writeSettings("{\"gateway_region\": 5}");
  auto s = LoadSettings();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message().rfind("parse settings: ", 0), 0u) << s.error().message();
  // Resolving a base does not report the settings error. It goes on as if no region were set, and
  // without a region a stored official base is kept, so the CN base comes back unchanged.
  EXPECT_EQ(ResolveAPIBaseForBase(std::string(deployment::kCNAPIBase)), deployment::kCNAPIBase);
  EXPECT_EQ(testsupport::readText(dir_ / "settings.json"), "{\"gateway_region\": 5}");
}

// Each reader of a record on what may stand where the record belongs: a
// FIFO (whose open would wait for a writer for ever) and an oversized file
// are refused at once with the file named; a link to a record and a
// read-only record are read.
TEST_F(ConfigTest, RecordReadersRefuseAFifoAndAnOversizedFileAndNameThem) {
  struct Reader {
    std::string file;
    std::function<base::Error()> read;
  };
  const Reader readers[] = {
      {"credentials.json", [this] { return Load().error(); }},
      {"settings.json", [this] { return LoadSettings().error(); }},
  };
  // One record serves both readers, since each ignores the keys that belong to the other.
  const std::string good = R"({"api_base":"https://a","access_token":"t","language":"de"})";
  writeAll(home_.home() / "elsewhere" / "record.json", good);
  enum class Kind { Fifo, Link, ReadOnly, Oversized };
  for (const auto& r : readers) {
    for (Kind kind : {Kind::Fifo, Kind::Link, Kind::ReadOnly, Kind::Oversized}) {
      const fs::path path = dir_ / r.file;
      // Clears the FIFO, link or read-only file of the round before. remove_all deletes a link
      // itself and does not follow it, so elsewhere/record.json survives for the next reader.
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      switch (kind) {
        case Kind::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        case Kind::Link: fs::create_symlink(home_.home() / "elsewhere" / "record.json", path); break;
        case Kind::ReadOnly:
          writeAll(path, good);
          fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
          break;
        // The content is well-formed JSON of 307215 bytes, 300 * 1024 letters plus 15 around them,
        // so size is the one reason to refuse it.
        case Kind::Oversized: writeAll(path, "{\"username\":\"" + std::string(300 * 1024, 'x') + "\"}"); break;
      }
      const std::string what = r.file + " case " + std::to_string(static_cast<int>(kind));
      // The read runs on its own thread so that one that blocks shows up as a failure after five
      // seconds instead of hanging the whole run.
      auto pending = std::async(std::launch::async, r.read);
      if (pending.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << what << ": the read waits on the FIFO";
        // Frees a reader stuck in open: a writer's arrival completes its open, and the close then
        // gives it end of file. Without this, pending.get() below would wait for ever. O_NONBLOCK
        // keeps this open from blocking in turn when no reader is there.
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
      const base::Error e = pending.get();
      if (kind == Kind::Link || kind == Kind::ReadOnly) {
        EXPECT_FALSE(e) << what << ": " << e.message();
        continue;
      }
      // Only the FIFO and the oversized file get this far. The two have different error values, so
      // a caller can tell them apart.
      ASSERT_TRUE(e) << what;
      EXPECT_NE(e.message().find(path.string()), std::string::npos) << what << ": " << e.message();
      EXPECT_TRUE(base::is(e, kind == Kind::Fifo ? base::ErrNotRegular : base::ErrFileTooLarge)) << e.message();
      if (r.file == "settings.json") {
        EXPECT_NE(e.message().find("tollvane settings reset"), std::string::npos) << e.message();
      }
    }
  }
}

// What a writer of a record finds in its place: a link stays a link and its
// target is not touched; a read-only file keeps its content and its mode.
TEST_F(ConfigTest, RecordWritersKeepLinksAndReadOnlyFiles) {
  struct Writer {
    std::string file;
    std::function<base::Error()> write;
  };
  const Writer writers[] = {
      {"credentials.json",
       [this] {
         // The token differs from the "old" in the kept record, so a write that went through would
         // show in the content checks below.
         return Save(Credentials{"https://a", "new"});
       }},
      {"credentials.json", [this] { return Delete(); }},
      {"settings.json", [this] { return SaveSettings(Settings{.Language = "fr"}); }},
      {"settings.json", [this] { return UpdateSettings([](Settings& s) { s.Language = "fr"; }).error(); }},
  };
  const fs::path target = home_.home() / "dotfiles" / "record.json";
  const std::string kept = R"({"api_base":"https://a","access_token":"old","language":"de"})";
  for (std::size_t i = 0; i < std::size(writers); ++i) {
    const auto& w = writers[i];
    const fs::path path = dir_ / w.file;
    fs::remove_all(dir_);
    // Written afresh for each writer, before the link exists, so damage done by one writer cannot
    // hide or cause a failure in the next.
    writeAll(target, kept);
    fs::create_directories(dir_);
    fs::create_symlink(target, path);
    // Deletion is covered too: with a link in place even Delete must refuse, and must not remove
    // the link.
    base::Error e = w.write();
    ASSERT_TRUE(e) << "writer " << i << " replaced the link";
    EXPECT_TRUE(base::is(e, base::ErrIsLink)) << e.message();
    EXPECT_NE(e.message().find(path.string()), std::string::npos) << e.message();
    EXPECT_TRUE(fs::is_symlink(path)) << i;
    EXPECT_EQ(testsupport::readText(target), kept) << i;

    if (i == 1) continue;  // removing a read-only file is what sign-out asks
    // The link has to go before the next two lines, since both writeAll and permissions follow
    // links and would change the target instead of making a plain file.
    fs::remove(path);
    writeAll(path, kept);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // A rename over a file needs write permission on the folder, not on the file, so mode 0444
    // alone would not stop a writer that replaces by rename. The refusal has to come from a check
    // of the file itself.
    e = w.write();
    ASSERT_TRUE(e) << "writer " << i << " replaced a read-only file";
    EXPECT_TRUE(base::is(e, base::ErrReadOnly)) << e.message();
    EXPECT_EQ(testsupport::readText(path), kept) << i;
    EXPECT_EQ(modeOf(path), 0444u) << i;
  }
}

TEST_F(ConfigTest, CorruptSettingsNameTheFileAndTheWayOut) {
  writeSettings("{\"language\": ");
  auto s = LoadSettings();
  ASSERT_FALSE(s.ok());
  const std::string m = s.error().message();
  // The file name must come straight after the prefix, before the parser's own text.
  EXPECT_EQ(m.rfind("parse settings: " + (dir_ / "settings.json").string() + ": ", 0), 0u) << m;
  EXPECT_NE(m.find("'tollvane settings reset'"), std::string::npos) << m;
}

// Sign-out holds the credentials lock while it deletes, so no writer is at
// work: every temporary copy of the session goes with the file, young ones
// included; another file's temporaries stay.
TEST_F(ConfigTest, DeleteTakesTheSessionsTemporaryCopiesToo) {
  ASSERT_FALSE(Save(Credentials{"https://a", "t"}));
  // Ten seconds is far younger than the four minutes at which Save still leaves a temporary alone,
  // so its removal here shows that Delete does not go by age.
  const auto young = fs::file_time_type::clock::now() - std::chrono::seconds(10);
  writeAll(dir_ / "credentials.json.tmp-111", "{\"access_token\":\"t\"}");
  fs::last_write_time(dir_ / "credentials.json.tmp-111", young);
  writeAll(dir_ / "settings.json.tmp-222", "{}");
  fs::last_write_time(dir_ / "settings.json.tmp-222", young);
  EXPECT_FALSE(Delete());
  EXPECT_FALSE(fs::exists(dir_ / "credentials.json"));
  EXPECT_FALSE(fs::exists(dir_ / "credentials.json.tmp-111"));
  EXPECT_TRUE(fs::exists(dir_ / "settings.json.tmp-222"));
}

TEST_F(ConfigTest, UnreadableCredentialsAreAReadError) {
  // The path exists, so this is not the signed-out case, and no content could be read, so it is
  // not a parse error either.
  fs::create_directories(dir_ / "credentials.json");  // a folder where the file should be
  auto c = Load();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().message().rfind("read credentials: ", 0), 0u) << c.error().message();
}

TEST_F(ConfigTest, SaveSweepsOnlyStaleCredentialTemporaries) {
  fs::create_directories(dir_);
  // The two ages lie on either side of the limit: a temporary of six minutes is swept and one of
  // four minutes is kept, as it may belong to a save still running. The old settings temporary
  // stays because Save sweeps for its own file alone.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(6);
  const auto young = fs::file_time_type::clock::now() - std::chrono::minutes(4);
  writeAll(dir_ / "credentials.json.tmp-111", "x");
  fs::last_write_time(dir_ / "credentials.json.tmp-111", old);
  writeAll(dir_ / "credentials.json.tmp-222", "x");
  fs::last_write_time(dir_ / "credentials.json.tmp-222", young);
  writeAll(dir_ / "settings.json.tmp-333", "x");
  fs::last_write_time(dir_ / "settings.json.tmp-333", old);

  ASSERT_FALSE(Save(Credentials{"https://a", "t"}));
  EXPECT_FALSE(fs::exists(dir_ / "credentials.json.tmp-111"));
  EXPECT_TRUE(fs::exists(dir_ / "credentials.json.tmp-222"));
  EXPECT_TRUE(fs::exists(dir_ / "settings.json.tmp-333"));
  int temps = 0;
  // Adds one for each name containing ".tmp-", since the comparison is made before the addition.
  // The two expected are tmp-222 and tmp-333.
  for (auto& e : fs::directory_iterator(dir_)) temps += e.path().filename().string().find(".tmp-") != std::string::npos;
  EXPECT_EQ(temps, 2) << "Save leaves no temporary of its own";
}

TEST_F(ConfigTest, FailedSaveLeavesNoTemporaryAndKeepsWhatWasThere) {
  // A non-empty folder where the file goes makes the final rename fail, even
  // for a user whom folder modes do not stop.
  writeAll(dir_ / "credentials.json" / "keep", "x");
  // The new content is already in a temporary file when the rename fails, so the error path has to
  // remove that file as well as report the failure.
  base::Error e = Save(Credentials{"https://a", "new"});
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message().rfind("rename credentials: ", 0), 0u) << e.message();
  EXPECT_EQ(testsupport::readText(dir_ / "credentials.json" / "keep"), "x");
  for (auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST_F(ConfigTest, DeleteIsIdempotent) {
  ASSERT_FALSE(Save(Credentials{"https://a", "t"}));
  EXPECT_FALSE(Delete());
  EXPECT_FALSE(fs::exists(dir_ / "credentials.json"));
  // With the file already gone, deletion still succeeds, so signing out twice is no error.
  EXPECT_FALSE(Delete());
}

// Launches that each remember a choice at the same time: every change reads
// the file afresh under the settings lock, so none is lost, and the file
// keeps its format.
TEST_F(ConfigTest, ConcurrentSettingsChangesAreAllKept) {
  Settings first;
  // A value that no thread touches. A writer that saved its own fresh Settings instead of changing
  // the one just read would lose it.
  first.Language = "de";
  ASSERT_FALSE(SaveSettings(first));
  constexpr int kWriters = 4, kRounds = 25;
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([this, w, &failures] {
      for (int r = 0; r < kRounds; ++r) {
        // Names are unique across threads and rounds, from "tool0-0" to "tool3-24", so no change
        // overwrites another. 4 * 25 gives 100 entries, and a smaller count at the end means an
        // update was lost.
        const std::string tool = "tool" + std::to_string(w) + "-" + std::to_string(r);
        if (!UpdateSettings([&](Settings& s) { s.SetToolModel(tool, "m" + std::to_string(r)); })) ++failures;
      }
    });
  }
  // The threads use this fixture and the local counter, so they must be joined before either is
  // read for the result or goes out of scope.
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  auto s = LoadSettings();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->ToolModels.size(), static_cast<size_t>(kWriters * kRounds));
  EXPECT_EQ(s->Language, "de");
  // Encoding the loaded value again must give the very bytes on disk, which shows that the last
  // writer left a whole file in the standard form.
  EXPECT_EQ(testsupport::readText(dir_ / "settings.json"), encodeSettings(*s));
  // The lock file stays after the last change and is not a sign that someone still holds the lock.
  EXPECT_TRUE(fs::exists(dir_ / "settings.lock"));
}

// A change waits while another holder has the lock, then reads what that
// holder left.
TEST_F(ConfigTest, SettingsChangeWaitsForAnotherHolder) {
  fs::create_directories(dir_);
  // Taken in the same process as the change below, so the lock must also exclude a second holder
  // within one process.
  auto held = base::FileLock::acquire(dir_ / "settings.lock");
  ASSERT_TRUE(held.ok());
  // Read before the thread starts, so the full 300 ms sleep falls inside the measured time. The
  // check asks for 250 ms to leave some slack.
  auto start = std::chrono::steady_clock::now();
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held->release();
  });
  auto s = UpdateSettings([](Settings& s) { s.Language = "fr"; });
  // Must come before the first ASSERT: a failed one returns from the test, and destroying a thread
  // that is still joinable ends the process. The thread also uses held, which lives in this scope.
  release.join();
  ASSERT_TRUE(s.ok()) << "a short wait is waited out: " << s.error().message();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_EQ(LoadSettings()->Language, "fr");
}

// A change that gives up on the lock names the process that holds it and
// what to do, rather than a bare time-out.
TEST_F(ConfigTest, SettingsChangeThatGivesUpNamesTheHolder) {
  fs::create_directories(dir_);
  auto held = base::FileLock::acquire(dir_ / "settings.lock");
  ASSERT_TRUE(held.ok());
  // Stores who holds the lock, which the message checked below reports. The holder is this very
  // process, so the expected number is getpid().
  ASSERT_FALSE(held->recordHolder());
  // Waits out the whole lock time-out, as held is not released before the test ends, so this test
  // takes about ten seconds.
  auto s = UpdateSettings([](Settings& s) { s.Language = "fr"; });
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(base::is(s.error(), base::ErrLockTimeout));
  const std::string p = std::to_string(::getpid());
  // The message is matched in two parts because what stands in brackets after the process number
  // is left open.
  EXPECT_EQ(s.error().message().rfind("lock settings: the settings lock is still held by process " + p + " (", 0), 0u)
      << s.error().message();
  EXPECT_NE(s.error().message().find(") after 10s: finish or cancel that command, or end it (kill " + p +
                                     "), then try again"),
            std::string::npos)
      << s.error().message();
}

TEST_F(ConfigTest, SettingsRoundTripWithKeyOrderModeAndThreeStateBooleans) {
  // With no settings file the result is the default settings and not an error, unlike credentials,
  // where a missing file means signed out.
  EXPECT_EQ(*LoadSettings(), Settings{});
  Settings s;
  s.Language = "de";
  s.MenuLayout = "nested";
  s.GatewayRegion = "cn";
  // An explicit false is written to the file, while the unset DangerousMode is left out and comes
  // back without a value. Code that treats unset as false would lose this difference.
  s.CodexHookTrustBypass = false;
  s.TerminalMode = "tmux";
  // Set before "claude" yet written after it: the tool maps are sorted by key, so the order of
  // calls does not change the file.
  s.SetToolModel("codex", "gpt-5");
  s.SetToolModel("claude", "claude-sonnet-4");
  s.SetToolReasoningLevel("codex", "high");
  ASSERT_FALSE(SaveSettings(s));
  // Settings may be read by other users, whereas credentials.json gets 0600.
  EXPECT_EQ(modeOf(dir_ / "settings.json"), 0644u);
  EXPECT_EQ(testsupport::readText(dir_ / "settings.json"),
            "{\n"
            "  \"language\": \"de\",\n"
            "  \"menu_layout\": \"nested\",\n"
            "  \"gateway_region\": \"cn\",\n"
            "  \"codex_hook_trust_bypass\": false,\n"
            "  \"terminal_mode\": \"tmux\",\n"
            "  \"tool_models\": {\n"
            "    \"claude\": \"claude-sonnet-4\",\n"
            "    \"codex\": \"gpt-5\"\n"
            "  },\n"
            "  \"tool_reasoning_levels\": {\n"
            "    \"codex\": \"high\"\n"
            "  }\n"
            "}");
  auto back = LoadSettings();
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, s);
  EXPECT_FALSE(back->DangerousMode.has_value());
  EXPECT_EQ(back->ToolModel("codex"), "gpt-5");
  EXPECT_EQ(back->ToolModel("gemini"), "");
}

TEST_F(ConfigTest, SetToolModelEmptyDeletes) {
  Settings s;
  // Clearing a tool that was never set changes nothing. Clearing the last entry empties the map,
  // and an empty map is not written, which gives "{}" and not an empty tool_models object.
  s.SetToolModel("codex", "");
  EXPECT_EQ(s, Settings{});
  s.SetToolModel("codex", "m");
  s.SetToolModel("codex", "");
  EXPECT_TRUE(s.ToolModels.empty());
  EXPECT_EQ(encodeSettings(s), "{}");
}

TEST_F(ConfigTest, IsAdminThreshold) {
  Credentials c;
  // Nine and ten are the values on either side of the limit, and ten itself counts as admin.
  c.Role = 9;
  EXPECT_FALSE(c.IsAdmin());
  c.Role = 10;
  EXPECT_TRUE(c.IsAdmin());
}

TEST_F(ConfigTest, GatewayRegion) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {{"cn", "cn"}, {" China ", "cn"}, {"CN", "cn"}, {"global", "global"}, {"", "global"}, {"chin", "global"}};
  for (const auto& tc : cases) {
    EXPECT_EQ(EffectiveGatewayRegion(tc.in), tc.want) << tc.in;
    EXPECT_EQ(APIBaseForGatewayRegion(tc.in),
              std::string(tc.want) == "cn" ? deployment::kCNAPIBase : deployment::kGlobalAPIBase);
  }
}

TEST_F(ConfigTest, ResolveAPIBaseForBaseByRegion) {
  const std::string G(deployment::kGlobalAPIBase), C(deployment::kCNAPIBase);
  // A set region replaces an empty or official stored base, even one with a trailing slash: G +
  // "/" under "China" gives C. An absent or blank region keeps the stored base, and an unknown one
  // such as "mars" counts as global. A custom base wins over the region and loses its trailing
  // slash, but a leading blank in it is kept.
  struct Case {
    const char* settings;  // nullptr: no settings file
    std::string stored, want;
  } cases[] = {
      {nullptr, C, C},
      {nullptr, "", G},
      {nullptr, "   ", G},
      {"{\"gateway_region\":\"global\"}", C, G},
      {"{\"gateway_region\":\"China\"}", C, C},
      {"{\"gateway_region\":\"China\"}", G + "/", C},
      {"{\"gateway_region\":\"cn\"}", "", C},
      {"{\"gateway_region\":\"  \"}", C, C},
      {"{\"gateway_region\":\"cn\"}", "https://custom.example/", "https://custom.example"},
      {"{\"gateway_region\":\"cn\"}", " https://custom.example/", " https://custom.example"},
      {"{\"gateway_region\":\"mars\"}", C, G},
  };
  for (const auto& tc : cases) {
    std::error_code ec;
    // Removes the file of the row before, so that a row with nullptr runs without settings
    // wherever it stands in the table.
    fs::remove(dir_ / "settings.json", ec);
    if (tc.settings) writeSettings(tc.settings);
    EXPECT_EQ(ResolveAPIBaseForBase(tc.stored), tc.want)
        << "stored=" << tc.stored << " settings=" << (tc.settings ? tc.settings : "none");
  }
}

TEST_F(ConfigTest, ResolveAPIBaseExplicitWinsWithoutReadingFiles) {
  // Both files are unparsable, so an answer that depended on either would not come out as
  // expected.
  writeCredentials("{broken");
  writeSettings("{broken");
  // Blanks are trimmed first and then both slashes go. In the other order the blanks at the end
  // would shield the slashes.
  EXPECT_EQ(ResolveAPIBase("  https://mine.example//  "), "https://mine.example");
  EXPECT_EQ(ResolveAPIBase(std::string(deployment::kGlobalAPIBase)),
            deployment::kGlobalAPIBase);  // official explicit base kept
}

TEST_F(ConfigTest, ResolveAPIBaseFromStoredSessionOrRegion) {
  EXPECT_EQ(ResolveAPIBase(""), deployment::kGlobalAPIBase);  // signed out, no region
  writeSettings("{\"gateway_region\":\"cn\"}");
  EXPECT_EQ(ResolveAPIBase(""), deployment::kCNAPIBase);  // signed out, region alone
  writeCredentials("{\"api_base\":\"https://self.example/\",\"access_token\":\"t\"}");
  // A blank argument counts as none given. The stored session then supplies the base, and as it is
  // a custom one, the "cn" region still in the settings file does not replace it.
  EXPECT_EQ(ResolveAPIBase(" "), "https://self.example");
}

TEST(ConfigDirForTest, XDGThenHomeElseAnError) {
  EXPECT_EQ(*ConfigDirFor("/x/cfg", "/home/u"), fs::path("/x/cfg/tollvane"));
  EXPECT_EQ(*ConfigDirFor("", "/home/u"), fs::path("/home/u/.config/tollvane"));
  auto none = ConfigDirFor("", "");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "resolve home dir: $HOME is not defined");
}

// Two stores on two folders, used at the same time from two threads while
// the process environment names neither: each reads and writes only its own.
TEST(StoreTest, TwoFoldersSideBySideFromTwoThreads) {
  testsupport::TempDir a, b;
  // A store that looked at the environment instead of its own folder would either fail here or
  // create this folder, which the last check looks for.
  testsupport::ScopedEnv env("XDG_CONFIG_HOME", "/nonexistent-config-home");
  auto work = [](const fs::path& dir, const std::string& name) {
    // One store lives through all fifty rounds of its thread, unlike in the fixture, where each
    // call gets a new one.
    Store store(dir);
    for (int i = 0; i < 50; ++i) {
      Credentials c;
      c.AccessToken = name + "-token-" + std::to_string(i);
      c.Username = name;
      // A failed ASSERT leaves this lambda, not the test, so the threads still end normally and
      // the joins below are reached.
      ASSERT_FALSE(store.Save(c));
      auto s = store.UpdateSettings([&](Settings& st) { st.SetToolModel(name, std::to_string(i)); });
      ASSERT_TRUE(s.ok()) << s.error().message();
      auto back = store.Load();
      ASSERT_TRUE(back.ok()) << back.error().message();
      ASSERT_EQ(back->Username, name);
      ASSERT_EQ(back->AccessToken, c.AccessToken);
    }
  };
  std::thread ta(work, a.path(), "alice"), tb(work, b.path(), "bob");
  ta.join();
  tb.join();
  for (const auto& [dir, own, other] : {std::tuple{a.path(), "alice", "bob"}, std::tuple{b.path(), "bob", "alice"}}) {
    auto creds = Store(dir).Load();
    ASSERT_TRUE(creds.ok());
    EXPECT_EQ(creds->Username, own);
    auto settings = Store(dir).LoadSettings();
    ASSERT_TRUE(settings.ok());
    // Compares the whole map: one entry under the folder's own name holding "49", the last of the
    // rounds 0 to 49. An entry from the other thread would make the maps differ.
    EXPECT_EQ(settings->ToolModels, (std::map<std::string, std::string>{{own, "49"}})) << other;
  }
  EXPECT_FALSE(fs::exists("/nonexistent-config-home"));
}

TEST(StoreTest, AnUnresolvedFolderGivesItsErrorEverywhere) {
  // The constructor takes the failed lookup as it is and does not throw. Each call below returns
  // that stored error with no prefix such as "read credentials: " added, so the user sees the real
  // cause.
  Store store(ConfigDirFor("", ""));
  const std::string want = "resolve home dir: $HOME is not defined";
  EXPECT_EQ(store.Load().error().message(), want);
  EXPECT_EQ(store.Save({}).message(), want);
  EXPECT_EQ(store.LoadSettings().error().message(), want);
  EXPECT_EQ(store.UpdateSettings([](Settings&) {}).error().message(), want);
  EXPECT_EQ(store.EnsureLogPath("x.log").error().message(), want);
}

}  // namespace
}  // namespace tollvane::config
