// The server's accept-time check: a connection it refuses is closed at once,
// unanswered, without taking a place, however many of them stay open; and
// the check with the system's owner lookup, against another user's
// connections.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "base/platform/socket_owner.h"
#include "base/server.h"
#include "base/tcp.h"
#include "tests/support/foreign_user.h"
#include "tests/support/raw_conn.h"

namespace tollvane::base::server {
namespace {

using namespace std::chrono_literals;

const std::string kAdmitPing = "GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

std::unique_ptr<Server> admitServer(Options o) {
  auto s = Server::listen(std::move(o), [](Request& r, ResponseWriter& w) { (void)w.write("got " + r.path); });
  EXPECT_TRUE(s.ok()) << s.error().message();
  return s.ok() ? std::move(*s) : nullptr;
}

TEST(ServerAdmit, ARefusedConnectionIsClosedUnansweredAndTakesNoPlace) {
  // One place, and the first three connections refused: they stay open on
  // the client's side, silent, and the fourth is served all the same.
  std::mutex m;
  std::vector<std::pair<platform::TcpEnd, platform::TcpEnd>> asked;
  Options o;
  o.maxConnections = 1;
  o.admit = [&](const platform::TcpEnd& peer, const platform::TcpEnd& self) {
    std::lock_guard l(m);
    asked.emplace_back(peer, self);
    return asked.size() > 3;
  };
  auto srv = admitServer(o);
  ASSERT_TRUE(srv);
  std::vector<std::unique_ptr<tcp::Stream>> refused;
  for (int i = 0; i < 3; ++i) {
    auto c = tcp::connect("127.0.0.1", srv->port(), 2s);
    ASSERT_TRUE(c);
    refused.push_back(std::move(*c));
  }
  // Well inside the head deadline a refused connection would otherwise hold
  // its place for (none is set here: it would hold it for good).
  testsupport::RawConn served(srv->port(), 5s);
  ASSERT_TRUE(served.connected());
  served.send(kAdmitPing);
  EXPECT_EQ(served.readToEnd().substr(0, 15), "HTTP/1.1 200 OK");
  for (auto& c : refused) {
    char buf[64];
    auto n = c->read(buf, sizeof buf, std::chrono::steady_clock::now() + 5s);
    // The end of the stream (or a reset), and not a byte before it.
    EXPECT_TRUE(!n || *n == 0);
  }
  std::lock_guard l(m);
  ASSERT_EQ(asked.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(asked[i].first.ip, "127.0.0.1");
    EXPECT_EQ(asked[i].first.port, refused[i]->localPort().value_or(0));
    EXPECT_EQ(asked[i].second.ip, "127.0.0.1");
    EXPECT_EQ(asked[i].second.port, srv->port());
  }
}

TEST(ServerAdmit, TheOwnerLookupTellsAnotherUsersConnectionsFromOurOwn) {
  if (!testsupport::canActAsAnotherUser()) GTEST_SKIP() << "this process cannot act as another user (not root)";
  std::atomic<int> ownAsked{0}, foreignAsked{0}, unknown{0};
  Options o;
  o.maxConnections = 4;
  o.admit = [&](const platform::TcpEnd& peer, const platform::TcpEnd& self) {
    const auto own = platform::tcpPeerIsOwnUser(peer, self);
    ++(!own ? unknown : *own ? ownAsked : foreignAsked);
    return own.value_or(false);
  };
  auto srv = admitServer(o);
  ASSERT_TRUE(srv);
  testsupport::ForeignConnections foreign(srv->port(), 8);
  ASSERT_TRUE(foreign.opened());
  testsupport::RawConn own(srv->port(), 5s);
  ASSERT_TRUE(own.connected());
  own.send(kAdmitPing);
  EXPECT_EQ(own.readToEnd().substr(0, 15), "HTTP/1.1 200 OK");
  // Accepted before ours, all closed by now.
  EXPECT_EQ(foreign.closedByServer(), 8);
  EXPECT_EQ(foreignAsked.load(), 8);
  EXPECT_EQ(ownAsked.load(), 1);
  EXPECT_EQ(unknown.load(), 0);
}

}  // namespace
}  // namespace tollvane::base::server
