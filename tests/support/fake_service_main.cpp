// The fake service as a program, for shell-level tests: prints its URL on
// the first line of standard output, serves until standard input closes or
// it gets SIGINT/SIGTERM, then writes what it saw to the --record file.
//
//   fake_service_main [--tls-cert F --tls-key F] [--relay-key K]... [--reply TEXT]
//                     [--models FILE] [--record FILE]
//
// --models names a JSON file holding the list of "/v1/models" entries.
// --envelope METHOD PATH FILE answers that route with {"success":true,"data":<FILE's JSON>}.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_service.h"

using tollvane::testsupport::FakeService;
using tollvane::testsupport::ojson;

int main(int argc, char** argv) {
  FakeService::Options options;
  std::vector<std::string> keys;
  std::string reply, modelsFile, recordFile;
  std::vector<std::vector<std::string>> envelopes;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "fake_service_main: " << a << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--tls-cert") {
      options.certFile = value();
    } else if (a == "--tls-key") {
      options.keyFile = value();
    } else if (a == "--relay-key") {
      keys.push_back(value());
    } else if (a == "--reply") {
      reply = value();
    } else if (a == "--models") {
      modelsFile = value();
    } else if (a == "--record") {
      recordFile = value();
    } else if (a == "--envelope") {
      std::string method = value(), path = value();
      envelopes.push_back({method, path, value()});
    } else {
      std::cerr << "fake_service_main: unknown option " << a << "\n";
      return 2;
    }
  }

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // inherited by the server's threads

  FakeService svc(options);
  if (!keys.empty()) svc.setRelayKeys(keys);
  if (!reply.empty()) svc.setRelayReply(reply);
  if (!modelsFile.empty()) {
    std::ifstream in(modelsFile);
    std::stringstream text;
    text << in.rdbuf();
    ojson models = ojson::parse(text.str());
    svc.setModels(std::vector<ojson>(models.begin(), models.end()));
  }
  for (const auto& e : envelopes) {
    std::ifstream in(e[2]);
    std::stringstream text;
    text << in.rdbuf();
    svc.route(e[0], e[1], tollvane::testsupport::FakeReply::Envelope(ojson::parse(text.str())));
  }
  std::cout << svc.url() << std::endl;

  std::thread([] {
    char buf[256];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    ::kill(::getpid(), SIGTERM);
  }).detach();
  int sig = 0;
  sigwait(&set, &sig);

  if (!recordFile.empty()) {
    ojson out = {{"requests", ojson::array()}, {"relay_calls", ojson::array()}};
    for (const auto& r : svc.requests()) {
      ojson headers = ojson::object();
      for (const auto& [k, v] : r.headers.items()) headers[k] = v;
      out["requests"].push_back({{"method", r.method}, {"target", r.target}, {"headers", headers}, {"body", r.body}});
    }
    for (const auto& c : svc.relayCalls()) {
      out["relay_calls"].push_back({{"api", c.api},
                                    {"path", c.path},
                                    {"authorization", c.authorization},
                                    {"api_key", c.apiKey},
                                    {"model", c.model},
                                    {"stream", c.stream}});
    }
    std::ofstream(recordFile) << out.dump(2) << "\n";
  }
  return 0;
}
