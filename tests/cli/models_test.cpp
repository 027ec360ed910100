// `tollvane models list | pricing | groups` against the fake service: the
// requests, the sorted lines with their fixed formats, and the refusals.
#include <gtest/gtest.h>

#include "account_fixture.h"
#include "cli/cmd/models/models.h"

namespace tollvane::testing_env {
namespace {

using base::ojson;

class ModelsCommandTest : public AccountCommandTest {
 protected:
  struct Outcome {
    std::string out;
    base::Error error;
    std::string message() const { return error ? error.message() : ""; }
  };
  Outcome models(const app::Words& w) {
    auto& c = fresh();
    base::Error e = cmd::models::Run(c.ctx, w);
    return {c.out.str(), e};
  }
};

TEST_F(ModelsCommandTest, ListSortsIdsAndAlignsVendorsByCells) {
  svc.route("GET", "/api/user/models",
            FakeReply::Envelope(ojson::array({{{"id", "gpt-4o"}, {"vendor", "openai"}},
                                              {{"id", "通义千问-max"}, {"vendor", "alibaba"}},
                                              {{"id", ""}, {"vendor", "dropped"}},
                                              {{"id", "claude\x1b[31m"}}})));
  for (const app::Words& w : std::vector<app::Words>{{}, {"list"}}) {
    Outcome o = models(w);
    ASSERT_FALSE(o.error) << o.message();
    EXPECT_EQ(o.out,
              "3 model(s) accessible:\n"
              "  claude\n"
              "  gpt-4o                                    openai\n"
              "  通义千问-max                              alibaba\n");
  }
  EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/user/models", "GET /api/user/models"}));
  svc.route("GET", "/api/user/models", FakeReply::Envelope(ojson::array()));
  EXPECT_EQ(models({"list"}).out, "No models routable from your group. Ask an admin to enable one.\n");
}

TEST_F(ModelsCommandTest, PricingFiltersSortsAndPrintsGroupMultipliers) {
  ojson rows = ojson::array({
      {{"model_name", "gpt-4o"}, {"quota_type", 0}, {"model_ratio", 2.5}, {"completion_ratio", 4}, {"owner_by", "oa"}},
      {{"model_name", "dall-e-3"}, {"quota_type", 1}, {"model_price", 0.04}, {"model_ratio", 9}},
      {{"model_name", "gpt-4o-mini"}, {"quota_type", 0}, {"model_ratio", 0.075}, {"completion_ratio", 0}},
      {{"model_name", "GPT-legacy"}, {"quota_type", 0}, {"model_ratio", 1500000}, {"completion_ratio", 0.00002}},
  });
  ojson pricing = {{"data", rows},
                   {"group_ratio", {{"default", 1}, {"vip", 0.8}}},
                   {"usable_group", {{"vip", "VIP lane"}, {"default", "Default"}, {"beta", "Beta\x1b[2J"}}}};
  svc.route("GET", "/api/pricing", FakeReply::JSON(pricing));
  Outcome all = models({"pricing"});
  ASSERT_FALSE(all.error) << all.message();
  EXPECT_EQ(all.out,
            "4 model(s):\n"
            "  GPT-legacy                                ratio: prompt×1.5e+06  completion×2e-05  (owner=-)\n"
            "  dall-e-3                                  fixed: 0.04 per call (owner=-)\n"
            "  gpt-4o                                    ratio: prompt×2.5  completion×4  (owner=oa)\n"
            "  gpt-4o-mini                               ratio: prompt×0.075  completion×1  (owner=-)\n"
            "\n"
            "Your group multipliers (effective when routing via --group):\n"
            "  Beta                      id=beta          (no explicit ratio)\n"
            "  Default                   id=default       ×1\n"
            "  VIP lane                  id=vip           ×0.8\n");
  Outcome gpt = models({"pricing", "--model", "gpt"});
  EXPECT_EQ(gpt.out.substr(0, 12), "2 model(s):\n") << "case-sensitive: GPT-legacy is not kept";
  Outcome none = models({"pricing", "--model", "nothing"});
  EXPECT_EQ(none.out, "No pricing rows match.\n");
  EXPECT_EQ(sent(), (std::vector<std::string>(3, "GET /api/pricing")));
  // An error envelope the client did not refuse carries no rows.
  svc.route("GET", "/api/pricing", FakeReply::JSON({{"success", false}, {"message", "x"}}));
  EXPECT_EQ(models({"pricing"}).out, "No pricing rows match.\n");
}

TEST_F(ModelsCommandTest, GroupsSortByNameThenIdAndDropBlankNames) {
  ojson groups = {{"b1", {{"id", "b1"}, {"name", "Alpha"}, {"ratio", 1}, {"usable", true}}},
                  {"a2", {{"id", "a2"}, {"name", "Alpha"}, {"ratio", 0.5}, {"usable", true}}},
                  {"z", {{"id", "z"}, {"name", "Zeta"}, {"ratio", "custom"}, {"usable", false}}},
                  {"n", {{"id", "n"}, {"name", "Null"}, {"usable", false}}},
                  {"tiny", {{"id", "tiny"}, {"name", "Tiny"}, {"ratio", 0.00001}, {"usable", true}}},
                  {"blank", {{"id", "blank"}, {"name", "  "}, {"ratio", 1}, {"usable", true}}}};
  svc.route("GET", "/api/user/groups", FakeReply::Envelope(groups));
  Outcome o = models({"groups"});
  ASSERT_FALSE(o.error) << o.message();
  EXPECT_EQ(o.out,
            "5 routing group(s):\n"
            "  Alpha                     id=a2            ratio=0.5     usable\n"
            "  Alpha                     id=b1            ratio=1       usable\n"
            "  Null                      id=n             ratio=<nil>   unavailable\n"
            "  Tiny                      id=tiny          ratio=1e-05   usable\n"
            "  Zeta                      id=z             ratio=custom  unavailable\n");
  groups["x"] = {{"id", "other"}, {"name", "X"}};
  svc.route("GET", "/api/user/groups", FakeReply::Envelope(groups));
  EXPECT_EQ(models({"groups"}).message(), "invalid route group response");
  svc.route("GET", "/api/user/groups", FakeReply::Envelope(ojson::object()));
  EXPECT_EQ(models({"groups"}).out, "No routing groups available to your account.\n");
}

TEST_F(ModelsCommandTest, WordsSessionAndBadAnswers) {
  struct Case {
    app::Words words;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {{"bogus"}, "unknown 'models' subcommand \"bogus\""},
           {{"list", "extra"}, "unexpected positional arguments: [extra]"},
           {{"groups", "--model", "x"}, "flag provided but not defined: -model"},
       }) {
    EXPECT_EQ(models(c.words).message(), c.want);
  }
  EXPECT_TRUE(svc.requests().empty());
  Outcome help = models({"help"});
  EXPECT_FALSE(help.error);
  EXPECT_EQ(help.out.rfind("tollvane models — model catalog visible to your account\n", 0), 0u);

  for (const auto& [reply, want] : std::vector<std::pair<FakeReply, std::string>>{
           {FakeReply::Text("<html>oops</html>"), "decode response: "},
           {FakeReply::Text(R"({"success":true,"data":[{"id":)"), "decode response: "},
           {FakeReply::JSON({{"message", "expired"}}, 401), "your session expired — run 'tollvane auth login' again"},
           {FakeReply::JSON({{"message", "slow down"}}, 429), "tollvane api 429: slow down"},
           {FakeReply::Text("boom", 503), "tollvane api 503: boom"},
       }) {
    svc.route("GET", "/api/user/models", reply);
    Outcome o = models({"list"});
    EXPECT_EQ(o.message().rfind(want, 0), 0u) << o.message();
    EXPECT_EQ(o.out, "");
  }
  signOut();
  EXPECT_EQ(models({"pricing"}).message(), "not logged in — run 'tollvane auth login' first");
}

}  // namespace
}  // namespace tollvane::testing_env
