// list_targets over a busy machine: 200 PATH folders with a few programs
// each, a home with package-manager folders, nvm versions and editor
// extensions, and configured client profiles. Target: under 20 ms a call.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "desktop/src/shell_core/app.h"
#include "desktop/src/targets/list_targets.h"

namespace {

namespace fs = std::filesystem;
using namespace tollvane::desktop;

// Stands in for the running app: events are accepted and dropped, and there is no window and no
// sidecar path.
struct NoApp : AppHandle {
  std::vector<std::string> args;
  bool emitTo(const std::string&, const std::string&, const tollvane::base::ojson&) override { return true; }
  Window* window(const std::string&) override { return nullptr; }
  const std::vector<std::string>& launchArgs() const override { return args; }
  void exit(int) override {}
  bool restart(const std::vector<std::string>&) override { return false; }
  std::optional<fs::path> sidecarPath() override { return std::nullopt; }
};

// Creates missing parent folders and overwrites an existing file. No execute bit is set, so the
// programs made here are plain files.
void touch(const fs::path& p, const std::string& content = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << content;
}

// Owns a temporary tree that the destructor deletes, so a copy would remove the same folders a
// second time.
struct Machine {
  fs::path root;
  std::map<std::string, std::string> env;
  Machine() {
    // mkdtemp replaces the X's in place, so this must be a writable array, not a pointer to a
    // literal.
    char tmpl[] = "/tmp/tollvane-targets-bench-XXXXXX";
    root = mkdtemp(tmpl);
    std::string path;
    for (int i = 0; i < 200; ++i) {
      const fs::path dir = root / "path" / std::to_string(i);
      for (const char* tool : {"ls", "git", "node", "python3", "make"}) touch(dir / tool);
      path += (i ? ":" : "") + dir.string();
    }
    // A search in PATH order passes 150 folders before this one and 199 before the next.
    touch(root / "path/150/claude");
    touch(root / "path/199/cn");
    const fs::path home = root / "home";
    touch(home / ".local/bin/aider");
    for (const char* v : {"v18.19.0", "v20.10.0", "v20.11.1"})
      fs::create_directories(home / ".nvm/versions/node" / v / "bin");
    // The alias gives only a major version, which two of the three folders above share (v20.10.0
    // and v20.11.1).
    touch(home / ".nvm/alias/default", "20\n");
    for (int i = 0; i < 60; ++i)
      fs::create_directories(home / ".vscode/extensions" / ("publisher.ext-" + std::to_string(i)));
    fs::create_directories(home / ".vscode/extensions/continue.continue-1.2.3");
    touch(home / ".continue/config.yaml",
          "# >>> tollvane connect >>>\nmodels:\n  - provider: openai\n    apiKey: ${{ secrets.TOLLVANE_RELAY_KEY }}\n"
          "# <<< tollvane connect <<<\n");
    touch(home / ".continue/.env", "# >>> tollvane connect >>>\nTOLLVANE_RELAY_KEY=sk-1\n# <<< tollvane connect <<<\n");
    env = {{"PATH", path}, {"HOME", home.string()}};
  }
  ~Machine() {
    // With an error code remove_all reports failure without throwing; an exception leaving a
    // destructor would end the process.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  targets::TargetHost host() const {
    targets::TargetHost h;
    h.platform = targets::TargetPlatform::Linux;
    // The lambda holds its own copy of the map, so lookups don't depend on this object's lifetime.
    // Names other than PATH and HOME come back unset, whatever the real environment holds.
    auto e = env;
    h.getenv = [e](const std::string& n) -> std::optional<std::string> {
      auto it = e.find(n);
      if (it == e.end()) return std::nullopt;
      return it->second;
    };
    // The constructor never creates this folder.
    h.system_root = root / "sysroot";
    return h;
  }
};

void BM_ListTargets(benchmark::State& state) {
  // Built before the loop, so creating the tree isn't timed.
  Machine m;
  NoApp app;
  const auto host = m.host();
  for (auto _ : state) {
    auto list = targets::list_targets(app, host);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_ListTargets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
