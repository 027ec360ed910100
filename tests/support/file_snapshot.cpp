#include "tests/support/file_snapshot.h"

#include <fstream>
#include <sstream>

namespace tollvane::testsupport {

namespace fs = std::filesystem;

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> snapshotFolder(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    if (e.is_symlink()) out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else out[rel] = e.is_directory() ? std::string("<folder>") : readText(e.path());
  }
  return out;
}

}  // namespace tollvane::testsupport
