// Temporary folders and environment overrides for tests: removed and
// restored when the test's scope ends.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sdk/config/config.h"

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
  // Puts every variable back now.
  void restore();

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Sets `name` in a set of variables handed to a command or a launch, or with
// nullopt takes it out.
inline void putVar(std::map<std::string, std::string>& vars, const std::string& name,
                   std::optional<std::string> value) {
  if (value) {
    vars[name] = std::move(*value);
  } else {
    vars.erase(name);
  }
}

// The C library's local time zone, which is this whole process's: set to
// `zone` (a TZ value) for the scope, restored afterwards. Only tests of
// local-time formatting use it.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone) { set(zone); }
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
  void set(const std::string& zone);

 private:
  ScopedEnv env_;
};

// A temporary home folder: what a command or a launch is given as its HOME,
// XDG_CONFIG_HOME and XDG_DATA_HOME, and the configuration store inside it.
// It changes nothing in this process's environment.
class TempHome {
 public:
  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path configDir() const { return dir_.path() / ".config" / "tollvane"; }
  config::Store store() const { return config::Store(configDir()); }
  // HOME, XDG_CONFIG_HOME and XDG_DATA_HOME naming this folder.
  std::map<std::string, std::string> vars() const;

 private:
  TempDir dir_;
};

// A temporary home that this whole process's environment names while it
// lives: for tests of programs started without an environment of their own.
class ProcessHome : public TempHome {
 public:
  ProcessHome();

 private:
  ScopedEnv env_;
};

}  // namespace tollvane::testsupport
