// The edge node endpoints against the fake service: the requests and bodies
// of registration, change, status and deletion (ids go into the path as
// given), the records read back, and the one lookup of GetEdgeNode.
#include "sdk/api/edge.h"

#include <gtest/gtest.h>

#include "tests/support/fake_service.h"

namespace tollvane::api {
namespace {

using testsupport::FakeReply;
using testsupport::FakeService;

class EdgeEndpoints : public ::testing::Test {
 protected:
  Client client() { return Client::New(svc_.url(), "tok", {}); }
  std::string lastBody() { return svc_.lastRequest() ? svc_.lastRequest()->body : "<none>"; }
  FakeService svc_;
  base::Context ctx_;
};

TEST_F(EdgeEndpoints, RegistrationSendsWhatIsGivenAndReadsTheToken) {
  svc_.route(
      "POST", "/api/seller/edge/nodes",
      FakeReply::Envelope({{"node", {{"id", 4}, {"name", "n"}, {"channel_id", 0}}}, {"registration_token", "reg-1"}}));
  struct Case {
    EdgeNodeCreate rec;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{
           {{.Name = "n"}, R"({"name":"n"})"},
           {{.Name = "n", .AttachToChannelID = 0}, R"({"name":"n","attach_to_channel_id":0})"},
           {{.Name = "n", .Location = EdgeLoc{.CountryISO2 = "JP"}, .Workloads = {"chat"}},
            R"({"name":"n","location":{"country_iso2":"JP"},"workloads":["chat"]})"},
       }) {
    auto reg = CreateEdgeNode(client(), ctx_, c.rec);
    ASSERT_TRUE(reg.ok()) << reg.error().message();
    EXPECT_EQ(lastBody(), c.body);
    EXPECT_EQ(reg->RegistrationToken, "reg-1");
    EXPECT_EQ(reg->Node.ID, 4);
    EXPECT_EQ(reg->Node.ChannelID, std::optional<std::int64_t>(0));
  }
  svc_.route("POST", "/api/seller/edge/nodes", FakeReply::EnvelopeError("too many nodes"));
  EXPECT_EQ(CreateEdgeNode(client(), ctx_, {.Name = "n"}).error().message(), "too many nodes");
}

TEST_F(EdgeEndpoints, ChangesStatusAndDeletionGoToTheNodesPath) {
  for (const char* m : {"PUT", "PATCH", "DELETE"})
    svc_.routePrefix(m, "/api/seller/edge/nodes/", [](const auto&) { return FakeReply::Envelope(nullptr); });
  ASSERT_FALSE(UpdateEdgeNode(client(), ctx_, 5, {}));
  EXPECT_EQ(svc_.lastRequest()->target, "/api/seller/edge/nodes/5");
  EXPECT_EQ(lastBody(), "{}");
  ASSERT_FALSE(UpdateEdgeNode(client(), ctx_, 5, {.Name = "x", .Location = EdgeLoc{}}));
  EXPECT_EQ(lastBody(), R"({"name":"x","location":{}})");
  ASSERT_FALSE(SetEdgeNodeStatus(client(), ctx_, 0, ""));
  EXPECT_EQ(svc_.lastRequest()->method + " " + svc_.lastRequest()->target, "PATCH /api/seller/edge/nodes/0/status");
  EXPECT_EQ(lastBody(), R"({"action":""})");
  ASSERT_FALSE(DeleteEdgeNode(client(), ctx_, -1));
  EXPECT_EQ(svc_.lastRequest()->method + " " + svc_.lastRequest()->target, "DELETE /api/seller/edge/nodes/-1");
}

TEST_F(EdgeEndpoints, GetEdgeNodeSearchesOneList) {
  svc_.route("GET", "/api/seller/edge/nodes", FakeReply::Envelope({{"items", ojson::array()}}));
  EXPECT_EQ(GetEdgeNode(client(), ctx_, 3).error().message(), "edge node 3 not found");
  EXPECT_EQ(svc_.count("GET", "/api/seller/edge/nodes"), 1u);
}

}  // namespace
}  // namespace tollvane::api
