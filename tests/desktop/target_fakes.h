// A machine for the client-target commands made of a temporary tree: an
// environment of the test's choosing, a registry read from a fixture file,
// absolute system paths placed under the tree, and an opener and a starter
// that record the links and programs they were given.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "desktop/src/targets/host.h"
#include "tests/support/temp_dir.h"

#ifndef TOLLVANE_DESKTOP_FIXTURES
#define TOLLVANE_DESKTOP_FIXTURES ""
#endif

namespace tollvane::desktop::testing {

namespace fs = std::filesystem;
using targets::TargetHost;
using targets::TargetPlatform;

struct TargetMachine {
  testsupport::TempDir dir;
  std::map<std::string, std::string> env;
  std::map<std::pair<platform::RegistryRoot, std::string>, platform::RegistryValue> registry;
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  bool openFails = false;
  // The programs started as processes of their own.
  std::shared_ptr<std::vector<std::string>> started = std::make_shared<std::vector<std::string>>();
  bool startFails = false;
  TargetPlatform platform = TargetPlatform::Linux;
  std::map<std::uint32_t, std::uint64_t> processes;  // running pid -> start time

  fs::path root() const { return dir.path(); }
  fs::path operator/(const std::string& rel) const { return dir.path() / rel; }

  // Creates a file (and its folders) with this content; executable.
  fs::path file(const std::string& rel, const std::string& content = "#!/bin/sh\n") const {
    auto p = dir.path() / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  fs::path folder(const std::string& rel) const {
    auto p = dir.path() / rel;
    fs::create_directories(p);
    return p;
  }
  std::string read(const std::string& rel) const {
    std::ifstream f(dir.path() / rel, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  // Loads registry default values from a JSON fixture: {"HKCU|HKLM": {subkey:
  // {"type": "sz"|"expand_sz"|"multi_sz"|<other>, "data": text}}}; "${ROOT}"
  // in a value stands for the tree.
  void loadRegistry(const std::string& fixtureName) {
    std::ifstream f(fs::path(TOLLVANE_DESKTOP_FIXTURES) / fixtureName);
    auto doc = base::ojson::parse(f);
    for (const auto& [rootName, keys] : doc.items()) {
      auto root = rootName == "HKCU" ? platform::RegistryRoot::CurrentUser : platform::RegistryRoot::LocalMachine;
      for (const auto& [subkey, value] : keys.items()) {
        platform::RegistryValue v;
        const std::string type = value["type"].get<std::string>();
        v.type = type == "sz"          ? platform::RegistryValue::Type::String
                 : type == "expand_sz" ? platform::RegistryValue::Type::ExpandString
                 : type == "multi_sz"  ? platform::RegistryValue::Type::MultiString
                                       : platform::RegistryValue::Type::Other;
        std::string data = value["data"].get<std::string>();
        for (auto at = data.find("${ROOT}"); at != std::string::npos; at = data.find("${ROOT}"))
          data.replace(at, 7, dir.path().string());
        v.data = data;
        registry[{root, subkey}] = v;
      }
    }
  }

  TargetHost host() const {
    TargetHost h;
    h.platform = platform;
    auto envCopy = env;
    h.getenv = [envCopy](const std::string& name) -> std::optional<std::string> {
      auto it = envCopy.find(name);
      if (it == envCopy.end()) return std::nullopt;
      return it->second;
    };
    auto reg = registry;
    h.registry = [reg](platform::RegistryRoot root,
                       const std::string& subkey) -> std::optional<platform::RegistryValue> {
      auto it = reg.find({root, subkey});
      if (it == reg.end()) return std::nullopt;
      return it->second;
    };
    h.system_root = dir.path() / "sysroot";
    auto rec = opened;
    bool fails = openFails;
    h.open_link = [rec, fails](const std::string& link) {
      rec->push_back(link);
      return !fails;
    };
    auto starts = started;
    bool startFails_ = startFails;
    h.start_program = [starts, startFails_](const fs::path& program) {
      starts->push_back(program.string());
      return !startFails_;
    };
    auto procs = processes;
    h.process_start_time = [procs](std::uint32_t pid) -> std::optional<std::uint64_t> {
      auto it = procs.find(pid);
      if (it == procs.end()) return std::nullopt;
      return it->second;
    };
    return h;
  }
};

}  // namespace tollvane::desktop::testing
