/*
 * Makes temporary folders and environment overrides, and undoes them in the destructors. ScopedEnv
 * saves the old value before each change and puts the values back in reverse; ScopedTimeZone and
 * ProcessHome are built on it. The environment belongs to the whole process, so overlapping scopes
 * must end in the reverse order of their start.
 */
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

namespace tollvane::testsupport {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tollvane-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    // Saved at once, since building the message may change errno.
    const int err = errno;
    throw std::runtime_error("mkdtemp failed for " + tmpl + ": " + std::strerror(err));
  }
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // With an error_code, a failed removal does not throw out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv& ScopedEnv::set(const std::string& name, std::optional<std::string> value) {
  const char* old = std::getenv(name.c_str());
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
  return *this;
}

ScopedEnv::~ScopedEnv() { restore(); }

void ScopedEnv::restore() {
  // Backwards, so that a variable set twice ends at its first value: A=1, set to 2 and then to 3,
  // goes back to 2 and then to 1.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
  saved_.clear();
}

void ScopedTimeZone::set(const std::string& zone) {
  env_.set("TZ", zone);
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  // Restored here because tzset must read the old TZ; the member's own destructor runs later and
  // finds nothing saved.
  env_.restore();
  ::tzset();
}

std::map<std::string, std::string> TempHome::vars() const {
  return {{"HOME", home().string()},
          {"XDG_CONFIG_HOME", (home() / ".config").string()},
          {"XDG_DATA_HOME", (home() / ".local" / "share").string()}};
}

ProcessHome::ProcessHome() {
  for (const auto& [name, value] : vars()) env_.set(name, value);
}

}  // namespace tollvane::testsupport
