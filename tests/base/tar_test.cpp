#include "base/tar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "tests/support/tar_writer.h"

namespace tollvane::base::tar {
namespace {

using testsupport::TarSpec;

TEST(Tar, ListsEveryEntryWithItsKindNameLinkAndMode) {
  std::string big(70000, 'b');  // spans several blocks and inflate buffers
  const std::string archive = testsupport::makeTarGz({
      {"./", "", TarSpec::Kind::Directory, "", 0755},
      {"./app", "program", TarSpec::Kind::File, "", 0755},
      {"data/big", big, TarSpec::Kind::File, "", 0644},
      {"up", "", TarSpec::Kind::SymLink, "../etc/passwd", 0777},
      {"same", "", TarSpec::Kind::HardLink, "app", 0644},
  });
  auto entries = readTarGz(archive, 1 << 20);
  ASSERT_TRUE(entries.ok()) << entries.error().message();
  ASSERT_EQ(entries->size(), 5u);
  const auto& e = *entries;
  EXPECT_EQ(e[0].kind, Kind::Directory);
  EXPECT_EQ(e[0].name, "./");
  EXPECT_EQ(e[1].kind, Kind::File);
  EXPECT_EQ(e[1].name, "./app");
  EXPECT_EQ(e[1].data, "program");
  EXPECT_EQ(e[1].mode, 0755u);
  EXPECT_EQ(e[2].data, big);
  EXPECT_EQ(e[2].mode, 0644u);
  EXPECT_EQ(e[3].kind, Kind::SymLink);
  EXPECT_EQ(e[3].linkName, "../etc/passwd");
  EXPECT_EQ(e[4].kind, Kind::HardLink);
  EXPECT_EQ(e[4].linkName, "app");
}

TEST(Tar, APaxPathRecordNamesTheNextEntry) {
  // A pax header whose "path" record renames the next entry: the reader must
  // report the name that an archiver would extract to.
  const std::string record = "29 path=../../outside/escape\n";
  ASSERT_EQ(record.size(), 29u);
  std::string tar =
      testsupport::makeTar({{"PaxHeaders/x", record, TarSpec::Kind::File, "", 0644}, TarSpec::File("harmless", "x")});
  tar[156] = 'x';  // turn the first entry into a pax header, checksum fixed below
  std::memset(tar.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (int i = 0; i < 512; ++i) sum += static_cast<unsigned char>(tar[i]);
  std::snprintf(tar.data() + 148, 8, "%06o", sum);
  auto entries = readTar(tar);
  ASSERT_TRUE(entries.ok()) << entries.error().message();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "../../outside/escape");
}

TEST(Tar, DamagedArchivesAreRefused) {
  const std::string tar = testsupport::makeTar({TarSpec::File("app", std::string(3000, 'a'))});
  const std::string gz = testsupport::gzip(tar);
  std::string badSum = tar;
  badSum[0] = 'b';
  struct Case {
    std::string name, archive;
    std::size_t max;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"gzip cut short", gz.substr(0, gz.size() / 2), 1 << 20, "gzip: unexpected end of data"},
      {"gzip trailer missing", gz.substr(0, gz.size() - 4), 1 << 20, "gzip: unexpected end of data"},
      {"data after the stream", gz + "junk", 1 << 20, "gzip: data after the end of the stream"},
      {"not gzip", "<html>not found</html>", 1 << 20, "gzip: invalid data"},
      {"over the unpacked cap", gz, 2048, "gzip: archive too large"},
      {"bad header checksum", testsupport::gzip(badSum), 1 << 20, "tar: bad header checksum"},
      {"entry past the end", testsupport::gzip(tar.substr(0, 1024)), 1 << 20, "tar: truncated archive"},
  };
  for (const auto& c : cases) {
    auto r = readTarGz(c.archive, c.max);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), c.want) << c.name;
  }
}

TEST(Tar, StaysInsideRefusesAbsoluteNamesAndParentSteps) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"tollvane", true}, {"./tollvane", true}, {"dist/tollvane", true}, {"a..b/..c/x", true}, {"./", true},
      {"..", false},      {"../x", false},      {"a/../../x", false},    {"a/..", false},      {"/x", false},
      {"/", false},       {"x/../y", false},
  };
  for (const auto& [name, inside] : cases) EXPECT_EQ(staysInside(name), inside) << name;
}

}  // namespace
}  // namespace tollvane::base::tar
