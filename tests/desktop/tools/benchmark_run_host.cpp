// An app process that runs one benchmark to its end, with the given program
// as its sidecar: a test kills it mid-run (SIGKILL, as a crash or a killed
// app would end), and then checks what the next start cleans up. The run
// folder goes to TMPDIR.
//
//   benchmark_run_host <sidecar> <repository> <harness> <model> [<harness> <model> …]
#include <iostream>

#include "desktop/src/benchmark/commands.h"
#include "desktop/src/shell/states.h"
#include "tests/desktop/sidecar_fakes.h"

int main(int argc, char** argv) {
  using namespace tollvane::desktop;
  if (argc < 5 || (argc - 3) % 2 != 0) {
    std::cerr << "usage: benchmark_run_host <sidecar> <repository> <harness> <model> ...\n";
    return 2;
  }
  testing::SidecarApp app;
  app.program = argv[1];
  ManagedStates states;
  tollvane::base::ojson req = tollvane::base::ojson::object();
  req["run_id"] = "killed-run";
  req["repository"] = argv[2];
  req["task"] = "Change something.";
  req["candidates"] = tollvane::base::ojson::array();
  for (int i = 3; i + 1 < argc; i += 2)
    req["candidates"].push_back(tollvane::base::ojson{{"harness", argv[i]}, {"model", argv[i + 1]}});
  req["timeout_seconds"] = 600;
  auto r = benchmark::benchmark_run(app, states.benchmarkRuns, states.auth, req);
  if (!r) {
    std::cerr << "benchmark_run: " << codeOf(r) << "\n";
    return 1;
  }
  std::cout << r->dump() << "\n";
  return 0;
}
