/*
 * Exercises the helpers that the desktop client configuration is built on: checking the relay
 * address, reading and writing small files, refusing links, finding each client's folder and
 * spotting control characters. File tests work on real files in a temporary tree owned by a
 * TargetMachine, while the folder test only computes paths from a made-up environment. Failures
 * are compared by their code, which callers pass on, and not by message text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "desktop/src/targets/desktop_config/client_files.h"
#include "tests/desktop/target_fakes.h"

namespace tollvane::desktop::targets {
namespace {

using testing::TargetMachine;

TEST(RelayBaseUrl, Normalize) {
  struct Case {
    std::string in, out;  // "" for invalid_protocol
  };
  // Trailing slashes are trimmed and the path must then end in "/v1". Plain http passes only for
  // the loopback hosts listed, and the host keeps its letter case. User info is refused even when
  // empty (":@"), as are a bare "?", a fragment, a backslash, and leading or trailing whitespace.
  const Case cases[] = {
      {"https://relay.example.com/v1", "https://relay.example.com/v1"},
      {"https://relay.example.com/v1/", "https://relay.example.com/v1"},
      {"https://relay.example.com/v1//", "https://relay.example.com/v1"},
      {"https://relay.example.com/api/v1", "https://relay.example.com/api/v1"},
      {"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080/v1"},
      {"http://LocalHost/v1", "http://LocalHost/v1"},
      {"http://[::1]:9/v1", "http://[::1]:9/v1"},
      {"https://relay.example.com/api", ""},
      {"http://relay.example.com/v1", ""},
      {"https://user@relay.example.com/v1", ""},
      {"https://:@relay.example.com/v1", ""},
      {"https://relay.example.com/v1?", ""},
      {"https://relay.example.com/v1#x", ""},
      {"https://relay.example.com\\v1", ""},
      {"https://relay.example.com/v1\t", ""},
      {" https://relay.example.com/v1", ""},
      {"ftp://relay.example.com/v1", ""},
      {"relay.example.com/v1", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto r = normalize_relay_base_url(c.in);
    if (c.out.empty()) {
      // An address accepted by mistake shows up as "accepted" in the failure, and codeOf is called
      // only on a real error.
      EXPECT_EQ(r ? "accepted" : codeOf(r), "invalid_protocol") << c.in;
    } else {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, c.out);
    }
  }
}

TEST(ClientFiles, ReadSmallFileLimits) {
  TargetMachine m;
  struct Case {
    std::size_t size;
    bool read;
  };
  // The limit is inclusive: 1048576 bytes (1024 * 1024) are read and one more is refused. An empty
  // file also gives no value, the same as a missing one.
  for (const Case c : {Case{0, false}, Case{1, true}, Case{1048576, true}, Case{1048577, false}}) {
    auto p = m.file("f", std::string(c.size, 'x'));
    auto r = read_small_file(p);
    EXPECT_EQ(r.has_value(), c.read) << c.size;
    if (r) {
      EXPECT_EQ(r->size(), c.size);
    }
  }
  EXPECT_FALSE(read_small_file(m.folder("dir")));
  EXPECT_FALSE(read_small_file(m / "missing"));
}

TEST(ClientFiles, LinksAndReads) {
  TargetMachine m;
  auto real = m.file("real", "text");
  fs::create_symlink(real, m / "link");
  EXPECT_EQ(codeOf(ensure_not_link(m / "link")), "invalid_protocol");
  // A missing path passes, so the check can come before a file is first created.
  EXPECT_TRUE(ensure_not_link(m / "missing"));
  EXPECT_TRUE(ensure_not_link(real));
  EXPECT_EQ(*read_text_or_empty(m / "missing"), "");
  EXPECT_EQ(*read_text_or_empty(real), "text");
  // A lone 0xff byte is not valid UTF-8. Only a missing file reads as empty; bad text and a folder
  // are errors.
  EXPECT_EQ(codeOf(read_text_or_empty(m.file("bad", "a\xff"))), "unavailable");
  EXPECT_EQ(codeOf(read_text_or_empty(m.folder("d"))), "unavailable");
}

TEST(ClientFiles, WriteIsWholeAndOwnerOnly) {
  TargetMachine m;
  auto p = m / "a/b/c/file";
  ASSERT_TRUE(write_file_atomic(p, "one", Secret::Yes));
  EXPECT_EQ(m.read("a/b/c/file"), "one");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A folder where the file should go: the write fails and nothing is left.
  m.folder("x/file");
  EXPECT_EQ(codeOf(write_file_atomic(m / "x/file", "two")), "unavailable");
  // The one entry left is the folder "file" itself, so no temporary file stays beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(m / "x"), fs::directory_iterator()), 1);
}

TEST(ClientFiles, Folders) {
  TargetMachine m;
  m.platform = TargetPlatform::Windows;
  // An empty USERPROFILE counts as unset: the Continue folder cannot be found, while the two
  // profile folders need only APPDATA.
  m.env = {{"APPDATA", "/roaming"}, {"USERPROFILE", ""}};
  auto host = m.host();
  EXPECT_EQ(*codex_profile_dir(host), fs::path("/roaming/Tollvane Connect/Codex"));
  EXPECT_EQ(*claude_profile_dir(host), fs::path("/roaming/Claude-Tollvane"));
  EXPECT_EQ(codeOf(continue_config_dir(host)), "unavailable");
  m.platform = TargetPlatform::Linux;
  m.env = {{"HOME", "/home/u"}};
  // host() copies the platform and environment when called, so changes to m reach the code only
  // through a new host.
  host = m.host();
  EXPECT_EQ(*codex_profile_dir(host), fs::path("/home/u/.config/Tollvane Connect/Codex"));
  EXPECT_EQ(*continue_config_dir(host), fs::path("/home/u/.continue"));
}

TEST(ClientFiles, ControlCharacters) {
  // U+00A0 is the first character after the control range U+0080 to U+009F, so it must pass.
  EXPECT_FALSE(has_control_char("a b~\xc2\xa0"));
  EXPECT_TRUE(has_control_char("a\tb"));
  EXPECT_TRUE(has_control_char("\x7f"));
  EXPECT_TRUE(has_control_char("\xc2\x85"));  // U+0085
  // A byte that is not valid UTF-8 is reported as a control character.
  EXPECT_TRUE(has_control_char("\xff"));
}

}  // namespace
}  // namespace tollvane::desktop::targets
