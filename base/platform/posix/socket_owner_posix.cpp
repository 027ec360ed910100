// POSIX side of base/platform/socket_owner.h: the kernel's socket
// diagnostics (netlink) and the Linux socket tables in /proc/net, and the
// process's own user.
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/fs.h"
#include "base/platform/socket_owner.h"

namespace tollvane::platform {

std::optional<IPBytes> ipAddressBytes(const std::string& ip) {
  IPBytes a{};
  unsigned char v4[4];
  if (::inet_pton(AF_INET, ip.c_str(), v4) == 1) {
    a[10] = a[11] = 0xff;
    std::memcpy(a.data() + 12, v4, 4);
    return a;
  }
  if (::inet_pton(AF_INET6, ip.c_str(), a.data()) == 1) return a;
  return std::nullopt;
}

namespace {

using Address = IPBytes;

std::optional<std::uint32_t> hexNumber(std::string_view s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

// "0100007F:1F90" (IPv4) or 32 hexadecimal digits and a port (IPv6): the
// kernel writes each 32-bit word of the address as a number in the
// machine's own byte order, and the port as a number.
std::optional<std::pair<Address, std::uint16_t>> endOf(std::string_view field) {
  const auto colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view addr = field.substr(0, colon);
  if (addr.size() != 8 && addr.size() != 32) return std::nullopt;
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i < addr.size(); i += 8) {
    auto word = hexNumber(addr.substr(i, 8));
    if (!word) return std::nullopt;
    for (int k = 0; k < 4; ++k) {
      const int shift = std::endian::native == std::endian::little ? 8 * k : 8 * (3 - k);
      bytes.push_back(static_cast<unsigned char>(*word >> shift));
    }
  }
  Address a{};
  if (bytes.size() == 4) {
    a[10] = a[11] = 0xff;
    std::memcpy(a.data() + 12, bytes.data(), 4);
  } else {
    std::memcpy(a.data(), bytes.data(), 16);
  }
  auto port = hexNumber(field.substr(colon + 1));
  if (!port || *port > 0xffff) return std::nullopt;
  return std::pair{a, static_cast<std::uint16_t>(*port)};
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::optional<std::uint64_t> decimal(std::string_view s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// One row of a Linux socket table, as far as the owner lookups read it.
struct TableRow {
  Address localAddr{};
  std::uint16_t localPort = 0;
  Address remoteAddr{};
  std::uint16_t remotePort = 0;
  std::string_view state;  // "0A" for a listening socket
  std::uint32_t uid = 0;
  std::uint64_t inode = 0;  // 0: no open socket behind the row
};

// Calls `row` with every row of `table` that parses, until it answers true.
template <class F>
void forEachRow(std::string_view table, F&& row) {
  std::size_t start = 0;
  while (start < table.size()) {
    auto end = table.find('\n', start);
    if (end == std::string_view::npos) end = table.size();
    const auto f = fieldsOf(table.substr(start, end - start));
    start = end + 1;
    // "sl local remote st tx:rx tr:when retrnsmt uid timeout inode …"; the
    // heading line does not parse as a row.
    if (f.size() < 10) continue;
    const auto l = endOf(f[1]);
    const auto r = endOf(f[2]);
    const auto uid = decimal(f[7]);
    const auto inode = decimal(f[9]);
    if (!l || !r || !uid || *uid > UINT32_MAX || !inode) continue;
    if (row(TableRow{l->first, l->second, r->first, r->second, f[3], static_cast<std::uint32_t>(*uid), *inode})) return;
  }
}

bool isIPv4Mapped(const Address& a) {
  constexpr Address kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::equal(a.begin(), a.begin() + 12, kMappedPrefix.begin());
}

// The address that takes connections to any address of the machine: the
// IPv6 "::", or the IPv4 "0.0.0.0" (in its mapped form).
bool isUnspecifiedAddress(const Address& a) {
  return std::all_of(a.begin() + 12, a.end(), [](unsigned char b) { return b == 0; }) &&
         (isIPv4Mapped(a) || std::all_of(a.begin(), a.begin() + 12, [](unsigned char b) { return b == 0; }));
}

// The exact lookup of one socket through the kernel's socket diagnostics.
// Its cost does not grow with the number of sockets on the machine, where a
// read of the text tables does (some 8 ms with 4,000 connections open): a
// server that checks each connection it accepts must not slow down as a
// flood of connections fills the tables.
enum class Diag { Found, Missing, Unavailable };
struct DiagAnswer {
  Diag lookup = Diag::Unavailable;
  std::optional<std::uint32_t> uid;  // found, with an open socket behind it
};

DiagAnswer diagLookup(const Address& localAddr, std::uint16_t localPort, const Address& remoteAddr,
                      std::uint16_t remotePort) {
  // An IPv4 connection is looked up as one (an IPv6 socket that connected to
  // an IPv4-mapped address is found so too).
  const bool v4 = isIPv4Mapped(localAddr) && isIPv4Mapped(remoteAddr);
  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } msg{};
  msg.head.nlmsg_len = sizeof msg;
  msg.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.head.nlmsg_flags = NLM_F_REQUEST;
  msg.head.nlmsg_seq = 1;
  msg.req.sdiag_family = v4 ? AF_INET : AF_INET6;
  msg.req.sdiag_protocol = IPPROTO_TCP;
  msg.req.idiag_states = ~0u;
  msg.req.id.idiag_sport = htons(localPort);
  msg.req.id.idiag_dport = htons(remotePort);
  if (v4) {
    std::memcpy(msg.req.id.idiag_src, localAddr.data() + 12, 4);
    std::memcpy(msg.req.id.idiag_dst, remoteAddr.data() + 12, 4);
  } else {
    std::memcpy(msg.req.id.idiag_src, localAddr.data(), 16);
    std::memcpy(msg.req.id.idiag_dst, remoteAddr.data(), 16);
  }
  msg.req.id.idiag_cookie[0] = msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return {};
  DiagAnswer answer;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = ::sendto(fd, &msg, sizeof msg, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  alignas(nlmsghdr) char buf[8192];
  ssize_t got = -1;
  if (sent == static_cast<ssize_t>(sizeof msg)) {
    do {
      got = ::recv(fd, buf, sizeof buf, 0);
    } while (got < 0 && errno == EINTR);
  }
  ::close(fd);
  if (got <= 0) return answer;
  int left = static_cast<int>(got);
  for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
    if (h->nlmsg_type == NLMSG_ERROR) {
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return answer;
      const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
      // No such socket; or no TCP diagnostics at all (the module missing),
      // which says the same: the caller tells the two apart.
      if (err->error == -ENOENT) answer.lookup = Diag::Missing;
      return answer;
    }
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
    const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    answer.lookup = Diag::Found;
    // A socket no process holds (closed, in TIME_WAIT or FIN_WAIT) has no
    // inode and carries no owner.
    if (m->idiag_inode != 0) answer.uid = m->idiag_uid;
    return answer;
  }
  return answer;
}

// Calls `read` with the text of each socket table, IPv4's then IPv6's, until
// it answers true. An IPv4 end may belong to an IPv6 socket, listed in the
// IPv6 table.
template <class F>
void forEachTable(F&& read) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    auto text = base::readFile(table, std::uintmax_t{256} << 20);
    if (text && read(std::string_view(*text))) return;
  }
}

}  // namespace

std::optional<std::uint32_t> tcpSocketUidInTable(std::string_view table, const TcpEnd& local, const TcpEnd& remote) {
  const auto localAddr = ipAddressBytes(local.ip);
  const auto remoteAddr = ipAddressBytes(remote.ip);
  if (!localAddr || !remoteAddr) return std::nullopt;
  std::optional<std::uint32_t> uid;
  forEachRow(table, [&](const TableRow& r) {
    if (r.localAddr != *localAddr || r.localPort != local.port || r.remoteAddr != *remoteAddr ||
        r.remotePort != remote.port || r.inode == 0)
      return false;
    uid = r.uid;
    return true;
  });
  return uid;
}

std::vector<std::uint32_t> tcpListenerUidsInTable(std::string_view table, const TcpEnd& local) {
  std::vector<std::uint32_t> uids;
  const auto addr = ipAddressBytes(local.ip);
  if (!addr) return uids;
  forEachRow(table, [&](const TableRow& r) {
    if (r.state == "0A" && r.localPort == local.port && r.inode != 0 &&
        (r.localAddr == *addr || isUnspecifiedAddress(r.localAddr)))
      uids.push_back(r.uid);
    return false;
  });
  return uids;
}

std::optional<bool> tcpPeerIsOwnUser(const TcpEnd& peer, const TcpEnd& self) {
  const auto peerAddr = ipAddressBytes(peer.ip);
  const auto selfAddr = ipAddressBytes(self.ip);
  if (!peerAddr || !selfAddr) return std::nullopt;
  // The peer's socket has the peer's end as its local one.
  const DiagAnswer p = diagLookup(*peerAddr, peer.port, *selfAddr, self.port);
  if (p.lookup == Diag::Found) {
    if (!p.uid) return std::nullopt;
    return *p.uid == ::geteuid();
  }
  // Missing: gone already, unless the system cannot look up at all, which
  // this process's own end of the connection tells.
  if (p.lookup == Diag::Missing && diagLookup(*selfAddr, self.port, *peerAddr, peer.port).lookup == Diag::Found)
    return std::nullopt;
  std::optional<std::uint32_t> uid;
  forEachTable([&](std::string_view table) { return (uid = tcpSocketUidInTable(table, peer, self)).has_value(); });
  if (uid) return *uid == ::geteuid();
  return std::nullopt;
}

std::optional<bool> tcpListenerIsOwnUser(const TcpEnd& local) {
  std::vector<std::uint32_t> uids;
  forEachTable([&](std::string_view table) {
    const auto found = tcpListenerUidsInTable(table, local);
    uids.insert(uids.end(), found.begin(), found.end());
    return false;
  });
  if (uids.empty()) return std::nullopt;
  const auto self = ::geteuid();
  return std::all_of(uids.begin(), uids.end(), [self](std::uint32_t uid) { return uid == self; });
}

}  // namespace tollvane::platform
