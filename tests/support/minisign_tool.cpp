/*
 * Drives the minisign command through the shell to make key pairs and signatures, and gives the
 * text of the files it wrote back to the test. A command that fails adds a test failure in run(),
 * and the caller then leaves the text empty.
 */
#include "tests/support/minisign_tool.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/file_snapshot.h"

namespace tollvane::testsupport {

namespace {

// A single quote cannot stand inside single quotes, so it closes them, is escaped and opens them
// again: it's becomes 'it'\''s'.
std::string q(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool run(const std::string& cmd) {
  if (std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()) != 0) {
    ADD_FAILURE() << "failed: " << cmd;
    return false;
  }
  return true;
}

}  // namespace

bool haveMinisign() { return std::system("minisign -v >/dev/null 2>&1") == 0; }

MinisignKey makeMinisignKey(const std::filesystem::path& dir, const std::string& name) {
  MinisignKey k;
  const auto d = dir / ("minisign-" + name);
  std::filesystem::create_directories(d);
  k.publicKeyFile = d / "key.pub";
  k.secretKeyFile = d / "key.sec";
  if (run("minisign -G -W -p " + q(k.publicKeyFile) + " -s " + q(k.secretKeyFile)))
    k.publicKeyFileText = readText(k.publicKeyFile);
  return k;
}

std::string minisignSign(const MinisignKey& key, const std::filesystem::path& file, const std::string& trustedComment,
                         bool legacy) {
  const auto sig = file.string() + ".minisig";
  // With an earlier signature gone, the text read below can only come from this run.
  std::filesystem::remove(sig);
  if (!run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + q(key.secretKeyFile) + " -m " + q(file) +
           " -x " + q(sig) + " -t " + q(trustedComment)))
    return "";
  return readText(sig);
}

}  // namespace tollvane::testsupport
