// Aligned account tables on a real terminal (tmux) against the fake service:
// rows whose names mix Chinese, Japanese and Korean (two cells a character)
// with ASCII, half-width katakana and full-width Latin still start every
// column in the same terminal cell.
#include <locale.h>

#include <cwchar>
#include <filesystem>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "base/gofmt.h"
#include "sdk/config/config.h"
#include "tests/support/fake_service.h"
#include "tests/support/program_runner.h"
#include "tests/support/tmux_pane.h"

namespace {

namespace fs = std::filesystem;
using tollvane::base::ojson;
using tollvane::testsupport::FakeReply;
using tollvane::testsupport::FakeService;

// Terminal cells that `utf8` takes, measured as the terminal measures them:
// tmux places characters by the C library's wcwidth in a UTF-8 locale, so
// this is independent of the width table the client pads with.
std::size_t terminalCells(const std::string& utf8) {
  static const locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (!utf8Locale) return tollvane::base::displayWidth(utf8);
  const locale_t previous = uselocale(utf8Locale);
  std::size_t cells = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto d = tollvane::base::decodeRune(utf8, i);
    i += d.size;
    const int w = wcwidth(static_cast<wchar_t>(d.rune));
    if (w > 0) cells += static_cast<std::size_t>(w);
  }
  uselocale(previous);
  return cells;
}

struct Table {
  const char* name;
  std::string args;
  std::function<void(FakeService&)> serve;
  // One entry per table row: the texts that start its columns, in order (the
  // first names the row). Each is looked for after the one before it.
  std::vector<std::vector<std::string>> rows;
};

ojson provider(const std::string& name, const std::string& indicator) {
  return {{"id", name},
          {"name", name},
          {"indicator", indicator},
          {"description", ""},
          {"components", ojson::array({{{"name", "API"}, {"status", "operational"}}})},
          {"incidents", ojson::array()}};
}

ojson perf(const std::string& name, int latency, double success, double tps, int count) {
  return {{"model_name", name},
          {"avg_latency_ms", latency},
          {"success_rate", success},
          {"avg_tps", tps},
          {"request_count", count}};
}

class CJKTablesTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    // A terminal's environment without PATH: the program is named by its path.
    runner.setEnv("TERM", "xterm-256color").setEnv("TZ", "UTC").unsetEnv("PATH");
    runner.useInThisProcess();
    tollvane::config::Credentials c;
    c.APIBase = svc_.url();
    c.AccessToken = "acc";
    c.UserID = 7;
    ASSERT_FALSE(tollvane::config::Store(runner.configDir()).Save(c));
  }
  void start(tollvane::testsupport::TmuxPane& pane, const std::string& args) {
    pane.start(runner.commandLine(args) + "; echo EXIT=$?; read x", 120, 40);
  }
  tollvane::testsupport::ProgramRunner runner{TOLLVANE_BIN};
  FakeService& svc_ = runner.service();
};

TEST_F(CJKTablesTmux, ColumnsStartInTheSameCellOnEveryRow) {
  const std::vector<Table> tables = {
      {"stats upstream",
       "stats upstream",
       [](FakeService& s) {
         s.route("GET", "/api/upstream-status",
                 FakeReply::Envelope(
                     {{"providers",
                       ojson::array({provider("OpenAI", "none"), provider("通义千问 Qwen", "none"),
                                     provider("アンソロピック", "minor"), provider("네이버 클로바", "major"),
                                     provider("ｶﾀｶﾅ API", "none"), provider("ＤｅｅｐＳｅｅｋ", "maintenance")})}}));
       },
       {{"OpenAI", "operational"},
        {"通义千问 Qwen", "operational"},
        {"アンソロピック", "minor issues"},
        {"네이버 클로바", "major outage"},
        {"ｶﾀｶﾅ API", "operational"},
        {"ＤｅｅｐＳｅｅｋ", "unknown"}}},
      {"models list",
       "models list",
       [](FakeService& s) {
         s.route("GET", "/api/user/models",
                 FakeReply::Envelope(ojson::array({{{"id", "gpt-4o"}, {"vendor", "openai"}},
                                                   {{"id", "通义千问-max"}, {"vendor", "阿里云"}},
                                                   {{"id", "クロード-ソネット-4.5"}, {"vendor", "anthropic"}},
                                                   {{"id", "하이퍼클로바X-003"}, {"vendor", "네이버"}},
                                                   {{"id", "ｸﾛｰﾄﾞ-mini"}, {"vendor", "ｶﾀｶﾅ"}},
                                                   {{"id", "ＤｅｅｐＳｅｅｋ-v3"}, {"vendor", "deepseek"}}})));
       },
       {{"gpt-4o", "openai"},
        {"通义千问-max", "阿里云"},
        {"クロード-ソネット-4.5", "anthropic"},
        {"하이퍼클로바X-003", "네이버"},
        {"ｸﾛｰﾄﾞ-mini", "ｶﾀｶﾅ"},
        {"ＤｅｅｐＳｅｅｋ-v3", "deepseek"}}},
      {"stats perf",
       "stats perf",
       [](FakeService& s) {
         s.route("GET", "/api/perf-metrics/summary",
                 FakeReply::Envelope(
                     {{"models",
                       ojson::array({perf("gpt-4o", 850, 99.5, 42.3, 120), perf("深度求索-chat", 1200, 87.26, 18, 300),
                                     perf("クロード-ソネット", 90, 100, 120.5, 7),
                                     perf("하이퍼클로바X", 15000, 5, 1.25, 45), perf("ｶﾀｶﾅ-mini", 3, 50, 0, 1),
                                     perf("ＧＬＭ-４", 640, 98, 33, 2000)})}}));
       },
       {{"gpt-4o", "succ=", "avg=", "tps=", "n="},
        {"深度求索-chat", "succ=", "avg=", "tps=", "n="},
        {"クロード-ソネット", "succ=", "avg=", "tps=", "n="},
        {"하이퍼클로바X", "succ=", "avg=", "tps=", "n="},
        {"ｶﾀｶﾅ-mini", "succ=", "avg=", "tps=", "n="},
        {"ＧＬＭ-４", "succ=", "avg=", "tps=", "n="}}},
  };
  tollvane::testsupport::TmuxPane pane(runner.root());  // each start() gets a fresh server
  for (const Table& t : tables) {
    SCOPED_TRACE(t.name);
    t.serve(svc_);
    start(pane, t.args);
    ASSERT_TRUE(pane.waitFor("EXIT=0"));
    const std::string screen = pane.screen();
    std::vector<std::vector<std::size_t>> starts;  // per row, the cell each column starts in
    for (const auto& row : t.rows) {
      std::istringstream lines(screen);
      std::string found;
      for (std::string line; std::getline(lines, line);) {
        if (line.find(row.front()) != std::string::npos) found = line;
      }
      ASSERT_FALSE(found.empty()) << "no row for " << row.front() << " on:\n" << screen;
      std::vector<std::size_t> cells;
      std::size_t from = 0;
      for (const auto& text : row) {
        const std::size_t at = found.find(text, from);
        ASSERT_NE(at, std::string::npos) << text << " in " << found;
        cells.push_back(terminalCells(found.substr(0, at)));
        from = at + text.size();
      }
      starts.push_back(std::move(cells));
    }
    for (std::size_t r = 1; r < starts.size(); ++r) {
      EXPECT_EQ(starts[r], starts[0]) << t.rows[r].front() << " against " << t.rows[0].front() << " on:\n" << screen;
    }
  }
}

}  // namespace
