// A folder's files as names and contents, to prove that a refused operation
// left every byte (and no leftover file) as it was.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tollvane::testsupport {

// The whole file; "" when it cannot be read.
std::string readText(const std::filesystem::path& file);

// Every entry below dir by relative path: a file's contents, "<folder>" for
// a folder, "-> target" for a link.
std::map<std::string, std::string> snapshotFolder(const std::filesystem::path& dir);

}  // namespace tollvane::testsupport
