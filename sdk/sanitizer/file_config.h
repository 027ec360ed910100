// sanitizer.json: which detectors are switched off or on, and the user's own
// patterns. A missing file means the defaults; a file that cannot be read as
// such a record is an error naming it, and nothing is assumed in its place.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "sdk/sanitizer/detector.h"

namespace tollvane::sanitizer {

struct UserPattern {
  std::string Name;   // "Name"
  std::string Regex;  // "Regex", RE2 syntax

  bool operator==(const UserPattern&) const = default;
};

// Field order is the key order in the file; empty lists are left out.
struct FileConfig {
  std::vector<std::string> Disabled;        // "disabled"
  std::vector<UserPattern> CustomPatterns;  // "custom_patterns"
  std::vector<std::string> Enabled;         // "enabled"

  // The detectors a sanitizer should use: the built-ins not disabled, the
  // opt-in ones enabled and not disabled, then the custom ones. Patterns RE2
  // refuses are left out; when `refused` is given, one error per such
  // pattern is added to it so a caller can report them.
  Detectors BuildDetectors(std::vector<base::Error>* refused = nullptr) const;

  bool operator==(const FileConfig&) const = default;
};

// The detectors of an absent configuration (nullptr): the built-in list.
Detectors BuildDetectors(const FileConfig* cfg, std::vector<base::Error>* refused = nullptr);

// One detector per pattern that compiles; an empty name becomes "custom_"
// followed by the pattern with "\" turned into "_", lower-cased.
Detectors CompileUserPatterns(const std::vector<UserPattern>& patterns, std::vector<base::Error>* refused = nullptr);

// sanitizer.json in the configuration directory.
std::filesystem::path ConfigPath(const std::filesystem::path& configDir);

// Missing file: empty config. "read sanitizer config: %w",
// "parse sanitizer config <path>: %w".
base::Result<FileConfig> LoadFileConfig(const std::filesystem::path& configDir);

// Written whole (temporary "sanitizer.json.tmp-*" + rename), owner-only.
base::Error SaveFileConfig(const FileConfig& cfg, const std::filesystem::path& configDir);

// The file's text and its reader (keys matched without regard to case).
std::string encodeFileConfig(const FileConfig& cfg);
base::Result<FileConfig> decodeFileConfig(std::string_view text);

}  // namespace tollvane::sanitizer
