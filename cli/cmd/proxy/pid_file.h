// The record of a standing sanitizer proxy: "sanitizer.pid" in the
// configuration directory (the store's folder) holds its process id, a blank, the address it
// listens on and a line feed. Other commands find the proxy through it; a
// process is only ever stopped when the record proves it is the proxy.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"
#include "sdk/config/config.h"

namespace tollvane::cmd::proxy {

struct PIDRecord {
  int pid = 0;
  std::string address;  // empty when the file names none
  bool present = false;
};

base::Result<std::filesystem::path> pidFilePath(const config::Store& store);
// Missing, unreadable or malformed files, and ids of 0 or less: not present.
PIDRecord readPIDFile(const config::Store& store);
// Written whole, owner-only, in an owner-only folder.
base::Error writePIDFile(const config::Store& store, int pid, const std::string& address);
// A missing file counts as removed; callers ignore the outcome.
base::Error removePIDFile(const config::Store& store);
// Removes the file only while it still names `pid`, so that a proxy started
// meanwhile keeps its record.
void removePIDFileOf(const config::Store& store, int pid);

// GET /__sanitizer/health on the address over plain HTTP: up to three tries,
// 100 ms apart, 1 s each; healthy on status 200 with "ok" (trimmed) in the
// first 16 bytes.
bool sanitizerHealthAt(const std::string& address);

// Whether a standing sanitizer proxy runs; a record whose address no longer
// answers is deleted. Never fails.
bool IsRunning(const config::Store& store);

// Whether the recorded process is a copy of this program (the same
// executable file): the identity a record without an address is judged by.
bool isOwnProgram(int pid);

}  // namespace tollvane::cmd::proxy
