// Which user a local TCP connection's other end belongs to: how a loopback
// server that holds a secret for its own user (the editor hand-off) tells
// that user's programs from another user's on the same machine, for whom the
// loopback interface is just as open.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollvane::platform {

// One end of a TCP connection: an IP address as text ("127.0.0.1", "::1",
// "::ffff:127.0.0.1") and a port.
struct TcpEnd {
  std::string ip;
  std::uint16_t port = 0;
};

// An IP address written as text, as 16 bytes: IPv6 as it is, IPv4 in its
// IPv4-mapped form (::ffff:a.b.c.d). Only the plain dotted-quad and IPv6
// forms count (no zone, no brackets, no shortened IPv4); nothing for any
// other text, such as a host name.
using IPBytes = std::array<unsigned char, 16>;
std::optional<IPBytes> ipAddressBytes(const std::string& ip);

// Whether such an address is a loopback one: ::1, or 127.0.0.0/8 (which
// comes in its IPv4-mapped form).
inline bool isLoopbackAddress(const IPBytes& a) {
  constexpr IPBytes kLoopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  constexpr IPBytes kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return a == kLoopback6 || (std::equal(a.begin(), a.begin() + 12, kMappedPrefix.begin()) && a[12] == 127);
}

// A connection this process accepted, by its two ends: `peer` is its remote
// end as the accepting side sees it, `self` its local end.
struct TcpConnection {
  TcpEnd peer;
  TcpEnd self;
};

// Where the owner lookups may look. The kernel's socket diagnostics are the
// quick way; a system may refuse them (a sandbox, a policy, a kernel without
// the module), and a test turns them off to stand for such a system.
struct SocketOwnerSources {
  bool diagnostics = true;
};

// For each connection, in order, whether the socket at its other end
// belongs to the user this process runs as. Nothing for one whose socket
// cannot be found (it was closed meanwhile, or the system does not say);
// callers refuse then.
//
// Linux asks the kernel's socket diagnostics for each socket whose local
// end is a connection's `peer` and whose remote end is its `self` (one
// lookup each, however many sockets are open). Where those diagnostics are
// missing it reads /proc/net/tcp and /proc/net/tcp6 instead, once for all
// the connections asked about together: a read costs as much as the tables
// are long (some 8 ms with 4,000 connections open), so a server that asks
// about the connections it accepted together pays one read for them, not
// one each, however many another user keeps open. On Windows the same row
// of GetExtendedTcpTable (TCP_TABLE_OWNER_PID_CONNECTIONS) names the owning
// process, whose token's user is compared with this process's (not written
// yet: that build has no implementation of this).
std::vector<std::optional<bool>> tcpPeersAreOwnUser(const std::vector<TcpConnection>& connections,
                                                    SocketOwnerSources sources = {});

// The same for one connection.
std::optional<bool> tcpPeerIsOwnUser(const TcpEnd& peer, const TcpEnd& self, SocketOwnerSources sources = {});

// Whether the sockets listening where a connection to `local` arrives (at
// that address or at a wildcard one, on its port) all belong to the user
// this process runs as: how a client tells a loopback page of its own user's
// program from one another user put on the same port first. Nothing when no
// such socket is found; callers refuse then.
//
// Linux reads the listening rows of /proc/net/tcp and /proc/net/tcp6; on
// Windows the listening row of GetExtendedTcpTable (TCP_TABLE_OWNER_PID_LISTENER)
// names the owning process (not written yet).
std::optional<bool> tcpListenerIsOwnUser(const TcpEnd& local);

// The uids of the listening rows of a Linux socket table that take
// connections to `local`: its port, at its address or a wildcard one.
std::vector<std::uint32_t> tcpListenerUidsInTable(std::string_view table, const TcpEnd& local);

// The uid in the row of a Linux socket table (the text of /proc/net/tcp or
// /proc/net/tcp6) whose local end is `local` and remote end `remote`, for a
// socket that is still open (a row without an inode, such as a closed
// socket's TIME_WAIT row, carries no owner). An IPv4 address also matches
// its IPv4-mapped IPv6 form in either table. Nothing when no row matches.
std::optional<std::uint32_t> tcpSocketUidInTable(std::string_view table, const TcpEnd& local, const TcpEnd& remote);

}  // namespace tollvane::platform
