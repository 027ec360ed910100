// The owner of a loopback connection's other end: the Linux socket tables
// read row by row, and the live lookup on a connection of this process.
#include "base/platform/socket_owner.h"

#include <gtest/gtest.h>

#include <bit>

#include "base/tcp.h"
#include "tests/support/foreign_user.h"
#include "tests/support/raw_conn.h"

namespace tollvane::platform {
namespace {

using namespace std::chrono_literals;

// Rows as the kernel writes them on a little-endian machine: each 32-bit
// word of an address as a number, the port as a number.
const std::string kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11111 1 0 100 0 0 10 "
    "0\n"
    "   1: 0100007F:9C40 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 22222 1 0 20 4 30 10 "
    "-1\n"
    "   2: 0100007F:9C41 0100007F:1F90 01 00000000:00000000 00:00000000 00000000     0        0 33333 1 0 20 4 30 10 "
    "-1\n"
    "   3: 0100007F:9C42 0100007F:1F90 06 00000000:00000000 03:00001770 00000000     0        0 0 3 0\n";
const std::string kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:9C43 00000000000000000000000001000000:1F90 01 00000000:00000000 "
    "00:00000000 00000000  1001        0 44444 1 0 20 4 30 10 -1\n"
    "   1: 0000000000000000FFFF00000100007F:9C44 0000000000000000FFFF00000100007F:1F90 01 00000000:00000000 "
    "00:00000000 00000000  1002        0 55555 1 0 20 4 30 10 -1\n";

TEST(SocketOwner, TheRowOfThePeersSocketNamesItsUser) {
  if (std::endian::native != std::endian::little) GTEST_SKIP() << "the rows are written for a little-endian machine";
  struct Case {
    const char* name;
    const std::string& table;
    TcpEnd local, remote;
    std::optional<std::uint32_t> uid;
  };
  const TcpEnd server{"127.0.0.1", 8080};
  const Case cases[] = {
      {"IPv4", kTcp, {"127.0.0.1", 40000}, server, 1000},
      {"another user's socket", kTcp, {"127.0.0.1", 40001}, server, 0},
      {"a closed socket's row has no owner", kTcp, {"127.0.0.1", 40002}, server, std::nullopt},
      {"no row", kTcp, {"127.0.0.1", 40009}, server, std::nullopt},
      {"the same local end towards another server", kTcp, {"127.0.0.1", 40000}, {"127.0.0.1", 9090}, std::nullopt},
      {"IPv6", kTcp6, {"::1", 40003}, {"::1", 8080}, 1001},
      {"IPv4 from an IPv6 socket", kTcp6, {"127.0.0.1", 40004}, server, 1002},
      {"IPv4-mapped asked of the IPv4 table", kTcp, {"::ffff:127.0.0.1", 40000}, {"::ffff:127.0.0.1", 8080}, 1000},
      {"IPv6 is not IPv4", kTcp, {"::1", 40000}, {"::1", 8080}, std::nullopt},
      {"no address", kTcp, {"localhost", 40000}, server, std::nullopt},
      {"empty table", std::string(), {"127.0.0.1", 40000}, server, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tcpSocketUidInTable(c.table, c.local, c.remote), c.uid) << c.name;
  // Rows cut short or garbled are passed over.
  EXPECT_EQ(tcpSocketUidInTable("   1: 0100007F:9C40 0100007F:1F90 01\n", {"127.0.0.1", 40000}, server), std::nullopt);
  EXPECT_EQ(tcpSocketUidInTable("   1: 0100007G:9C40 0100007F:1F90 01 0:0 0:0 0 1000 0 22222\n", {"127.0.0.1", 40000},
                                server),
            std::nullopt);
}

TEST(SocketOwner, TheListenersThatTakeAConnectionNameTheirUsers) {
  if (std::endian::native != std::endian::little) GTEST_SKIP() << "the rows are written for a little-endian machine";
  // Port 0x0BB8 (3000): listening on 127.0.0.1 (uid 1000), on 0.0.0.0
  // (uid 1001), on ::1 only (uid 1002), on :: (uid 1003); listening on 3001;
  // a connection from 127.0.0.1:3000; a listening row without an inode.
  const std::string v4 =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1 0 100 0 0 10 0\n"
      "   1: 00000000:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001        0 2 1 0 100 0 0 10 0\n"
      "   2: 0100007F:0BB9 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1004        0 3 1 0 100 0 0 10 0\n"
      "   3: 0100007F:0BB8 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1005        0 4 1 0 20 4 30 10 -1\n"
      "   4: 0100007F:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1006        0 0 1 0 100 0 0 10 0\n";
  const std::string v6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
      "tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000001000000:0BB8 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000  1002        0 5 1 0 100 0 0 10 0\n"
      "   1: 00000000000000000000000000000000:0BB8 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000  1003        0 6 1 0 100 0 0 10 0\n";
  using Uids = std::vector<std::uint32_t>;
  EXPECT_EQ(tcpListenerUidsInTable(v4, {"127.0.0.1", 3000}), (Uids{1000, 1001}));
  EXPECT_EQ(tcpListenerUidsInTable(v6, {"127.0.0.1", 3000}), (Uids{1003}));
  EXPECT_EQ(tcpListenerUidsInTable(v6, {"::1", 3000}), (Uids{1002, 1003}));
  EXPECT_EQ(tcpListenerUidsInTable(v4, {"127.0.0.1", 3001}), (Uids{1004}));
  EXPECT_EQ(tcpListenerUidsInTable(v4, {"127.0.0.1", 3002}), Uids{});
  EXPECT_EQ(tcpListenerUidsInTable(v4, {"localhost", 3000}), Uids{});
}

TEST(SocketOwner, AListenerOfThisUserIsOwnAndAnotherUsersIsNot) {
  auto listener = base::tcp::listenLoopback(0);
  ASSERT_TRUE(listener);
  const std::uint16_t port = *(*listener)->port();
  EXPECT_EQ(tcpListenerIsOwnUser({"127.0.0.1", port}), std::optional<bool>(true));
  // A port bound but not listening: nobody listens there.
  testsupport::RefusingLoopbackPort none;
  EXPECT_EQ(tcpListenerIsOwnUser({"127.0.0.1", none.port()}), std::nullopt);
  if (!testsupport::canActAsAnotherUser()) GTEST_SKIP() << "this process cannot act as another user (not root)";
  testsupport::ForeignListener squatter(0, "HTTP/1.1 200 OK\r\n\r\n");
  ASSERT_TRUE(squatter.listening());
  EXPECT_EQ(tcpListenerIsOwnUser({"127.0.0.1", squatter.port()}), std::optional<bool>(false));
}

TEST(SocketOwner, IPTextBecomesSixteenBytes) {
  const IPBytes mapped127{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
  const IPBytes loopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const struct {
    std::string text;
    std::optional<IPBytes> want;
  } cases[] = {
      {"127.0.0.1", mapped127},
      {"::ffff:127.0.0.1", mapped127},
      {"::1", loopback6},
      {"10.1.2.3", IPBytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 1, 2, 3}},
      {"fe80::2", IPBytes{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
      {"localhost", std::nullopt},
      {"[::1]", std::nullopt},
      {"fe80::1%lo", std::nullopt},
      {"127.1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ipAddressBytes(c.text), c.want) << c.text;
}

TEST(SocketOwner, ALoopbackConnectionOfThisProcessIsItsOwnUsers) {
  auto listener = base::tcp::listenLoopback(0);
  ASSERT_TRUE(listener);
  const std::uint16_t port = *(*listener)->port();
  auto client = base::tcp::connect("127.0.0.1", port, 2s);
  ASSERT_TRUE(client);
  std::unique_ptr<base::tcp::Stream> accepted;
  ASSERT_EQ((*listener)->accept(std::chrono::steady_clock::now() + 2s, accepted),
            base::tcp::Listener::Wait::Connection);
  const std::uint16_t clientPort = (*client)->localPort().value_or(0);
  ASSERT_NE(clientPort, 0);
  EXPECT_EQ(tcpPeerIsOwnUser({"127.0.0.1", clientPort}, {"127.0.0.1", port}), std::optional<bool>(true));
  // No such connection: nothing to say.
  EXPECT_EQ(tcpPeerIsOwnUser({"127.0.0.1", clientPort}, {"127.0.0.1", static_cast<std::uint16_t>(port ^ 1)}),
            std::nullopt);
}

}  // namespace
}  // namespace tollvane::platform
