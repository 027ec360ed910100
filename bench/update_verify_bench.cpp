// Verifying a 100 MiB update package: our streaming minisign check against
// Debian's `minisign -V` on the same file, signature and key, in the same run.
// The file is read from the page cache by both; ours must keep at least 80%
// of minisign's speed.
//
//   build/bench/update_verify_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "base/minisign.h"

namespace {

namespace fs = std::filesystem;
namespace ms = tollvane::base::minisign;

constexpr std::size_t kSize = std::size_t{100} << 20;

struct Fixture {
  fs::path dir, file, sig, pub;
  bool ok = false;

  Fixture() {
    dir = fs::temp_directory_path() / ("update-verify-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    file = dir / "package.tar.gz";
    sig = dir / "package.tar.gz.minisig";
    pub = dir / "key.pub";
    {
      std::mt19937_64 rng(42);
      std::string block(1 << 20, '\0');
      std::ofstream out(file, std::ios::binary);
      for (std::size_t done = 0; done < kSize; done += block.size()) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
          const auto v = rng();
          std::memcpy(block.data() + i, &v, 8);
        }
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    }
    const std::string d = "'" + dir.string() + "'";
    ok = std::system(("minisign -G -W -p " + d + "/key.pub -s " + d + "/key.sec >/dev/null 2>&1").c_str()) == 0 &&
         std::system(("minisign -S -s " + d + "/key.sec -m '" + file.string() + "' -x '" + sig.string() +
                      "' -t 'version:0.29.0' >/dev/null 2>&1")
                         .c_str()) == 0;
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_VerifyPackage_Ours(benchmark::State& state) {
  auto& f = fixture();
  if (!f.ok) return state.SkipWithError("minisign is not installed");
  const std::string pubText = Fixture::slurp(f.pub), sigText = Fixture::slurp(f.sig);
  for (auto _ : state) {
    auto pk = ms::parsePublicKey(pubText);
    auto sig = ms::parseSignature(sigText);
    if (!pk.ok() || !sig.ok()) return state.SkipWithError("unreadable key or signature");
    if (auto e = ms::verifyFile(*pk, *sig, f.file)) return state.SkipWithError(e.message().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_VerifyPackage_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifyPackage_MinisignV(benchmark::State& state) {
  auto& f = fixture();
  if (!f.ok) return state.SkipWithError("minisign is not installed");
  const std::string cmd =
      "minisign -V -q -p '" + f.pub.string() + "' -m '" + f.file.string() + "' -x '" + f.sig.string() + "'";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("minisign -V failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_VerifyPackage_MinisignV)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
