// Temporary folders and environment overrides for tests: removed and
// restored when the test's scope ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tollvane::testsupport {

// A fresh folder under the system's temporary directory, removed with its
// contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, unsets) environment variables for the scope and
// restores their previous values afterwards.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const std::string& name, std::optional<std::string> value) { set(name, std::move(value)); }
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ScopedEnv& set(const std::string& name, std::optional<std::string> value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A temporary HOME with XDG_CONFIG_HOME and XDG_DATA_HOME inside it, so that
// nothing touches the developer's own folders.
class TempHome {
 public:
  TempHome();
  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path configDir() const { return dir_.path() / ".config" / "tollvane"; }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace tollvane::testsupport
