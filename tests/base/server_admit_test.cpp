// The server's accept-time check: a connection it refuses is closed at once,
// unanswered, without taking a place, however many of them stay open; and
// the check with the system's owner lookup, against another user's
// connections.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/fs.h"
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
  std::vector<platform::TcpConnection> asked;
  Options o;
  o.maxConnections = 1;
  o.admit = [&](const std::vector<platform::TcpConnection>& connections) {
    std::lock_guard l(m);
    std::vector<bool> in;
    for (const auto& c : connections) {
      asked.push_back(c);
      in.push_back(asked.size() > 3);
    }
    return in;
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
    // A reset, and not a byte before it.
    EXPECT_TRUE(!n || *n == 0);
  }
  std::lock_guard l(m);
  ASSERT_EQ(asked.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(asked[i].peer.ip, "127.0.0.1");
    EXPECT_EQ(asked[i].peer.port, refused[i]->localPort().value_or(0));
    EXPECT_EQ(asked[i].self.ip, "127.0.0.1");
    EXPECT_EQ(asked[i].self.port, srv->port());
    // Reset: the client's socket, still open, is no longer in the system's
    // socket tables, so refused connections kept open do not make every
    // later read of those tables longer.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
      EXPECT_EQ(platform::tcpSocketUidInTable(readFile(table).value_or(""), asked[i].peer, asked[i].self), std::nullopt)
          << table;
  }
}

TEST(ServerAdmit, ConnectionsWaitingTogetherAreAskedAboutInOneCall) {
  // The first connection's check is held until ten more wait in the listen
  // queue: they are asked about in the next call, all of them, or as many as
  // there are places left for.
  const struct {
    const char* name;
    std::size_t places;  // 0: no cap
    bool serve;
    std::vector<std::size_t> calls;
  } cases[] = {
      {"refused, no cap", 0, false, {1, 10}},
      {"served, four places", 4, true, {1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::size_t> calls;
    bool go = false;
    Options o;
    o.maxConnections = c.places;
    o.admit = [&](const std::vector<platform::TcpConnection>& connections) {
      std::unique_lock l(m);
      calls.push_back(connections.size());
      cv.notify_all();
      cv.wait(l, [&] { return go; });
      return std::vector<bool>(connections.size(), c.serve);
    };
    auto srv = admitServer(o);
    ASSERT_TRUE(srv);
    std::vector<std::unique_ptr<tcp::Stream>> conns;
    auto first = tcp::connect("127.0.0.1", srv->port(), 2s);
    ASSERT_TRUE(first);
    conns.push_back(std::move(*first));
    {
      std::unique_lock l(m);
      ASSERT_TRUE(cv.wait_for(l, 10s, [&] { return calls.size() == 1; }));
    }
    for (int i = 0; i < 10; ++i) {
      auto next = tcp::connect("127.0.0.1", srv->port(), 2s);
      ASSERT_TRUE(next);
      conns.push_back(std::move(*next));
    }
    std::unique_lock l(m);
    go = true;
    cv.notify_all();
    EXPECT_TRUE(cv.wait_for(l, 10s, [&] { return calls.size() >= c.calls.size(); }));
    EXPECT_EQ(calls, c.calls);
    l.unlock();
    conns.clear();
  }
}

TEST(ServerAdmit, TheOwnerLookupTellsAnotherUsersConnectionsFromOurOwn) {
  // With the kernel's socket diagnostics, and from the socket tables alone,
  // as where the system refuses those.
  if (!testsupport::canActAsAnotherUser()) GTEST_SKIP() << "this process cannot act as another user (not root)";
  for (const auto sources : {platform::SocketOwnerSources{}, platform::SocketOwnerSources{.diagnostics = false}}) {
    SCOPED_TRACE(sources.diagnostics ? "socket diagnostics" : "socket tables alone");
    std::atomic<int> ownAsked{0}, foreignAsked{0}, unknown{0};
    Options o;
    o.maxConnections = 4;
    o.admit = [&](const std::vector<platform::TcpConnection>& connections) {
      std::vector<bool> in;
      for (const auto& own : platform::tcpPeersAreOwnUser(connections, sources)) {
        ++(!own ? unknown : *own ? ownAsked : foreignAsked);
        in.push_back(own.value_or(false));
      }
      return in;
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
}

}  // namespace
}  // namespace tollvane::base::server
