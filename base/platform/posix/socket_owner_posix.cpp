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
#include <map>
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

// A socket by its two ends, as the tables list it.
struct SocketKey {
  Address localAddr{};
  std::uint16_t localPort = 0;
  Address remoteAddr{};
  std::uint16_t remotePort = 0;
  auto operator<=>(const SocketKey&) const = default;
};

// The socket at the other end of the same connection.
SocketKey otherEnd(const SocketKey& k) { return {k.remoteAddr, k.remotePort, k.localAddr, k.localPort}; }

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

DiagAnswer diagLookup(const SocketKey& socket) {
  const auto& [localAddr, localPort, remoteAddr, remotePort] = socket;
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

// Sets `uids[i]` for each socket `sockets[i]` that has none yet and whose row
// in `table` is an open socket's, in one pass over the table however many
// sockets are asked for; true once every socket has its uid.
bool findUidsInTable(std::string_view table, const std::vector<SocketKey>& sockets,
                     std::vector<std::optional<std::uint32_t>>& uids) {
  std::map<SocketKey, std::size_t> left;
  for (std::size_t i = 0; i < sockets.size(); ++i)
    if (!uids[i]) left.emplace(sockets[i], i);
  if (left.empty()) return true;
  forEachRow(table, [&](const TableRow& r) {
    if (r.inode == 0) return false;
    const auto it = left.find(SocketKey{r.localAddr, r.localPort, r.remoteAddr, r.remotePort});
    if (it == left.end()) return false;
    uids[it->second] = r.uid;
    left.erase(it);
    return left.empty();
  });
  return left.empty();
}

}  // namespace

std::optional<std::uint32_t> tcpSocketUidInTable(std::string_view table, const TcpEnd& local, const TcpEnd& remote) {
  const auto localAddr = ipAddressBytes(local.ip);
  const auto remoteAddr = ipAddressBytes(remote.ip);
  if (!localAddr || !remoteAddr) return std::nullopt;
  std::vector<std::optional<std::uint32_t>> uid(1);
  (void)findUidsInTable(table, {SocketKey{*localAddr, local.port, *remoteAddr, remote.port}}, uid);
  return uid[0];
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

std::vector<std::optional<bool>> tcpPeersAreOwnUser(const std::vector<TcpConnection>& connections,
                                                    SocketOwnerSources sources) {
  std::vector<std::optional<bool>> answers(connections.size());
  const auto own = ::geteuid();
  // The peers' sockets the diagnostics did not answer for, looked up in the
  // tables together, and where their answers go.
  std::vector<SocketKey> unanswered;
  std::vector<std::size_t> answerAt;
  bool diagnostics = sources.diagnostics;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const auto& c = connections[i];
    const auto peerAddr = ipAddressBytes(c.peer.ip);
    const auto selfAddr = ipAddressBytes(c.self.ip);
    if (!peerAddr || !selfAddr) continue;
    // The peer's socket has the peer's end as its local one.
    const SocketKey peerSocket{*peerAddr, c.peer.port, *selfAddr, c.self.port};
    if (diagnostics) {
      const DiagAnswer p = diagLookup(peerSocket);
      if (p.lookup == Diag::Found) {
        if (p.uid) answers[i] = *p.uid == own;
        continue;
      }
      // Missing: gone already, unless the system cannot look up at all, which
      // this process's own end of the connection tells.
      if (p.lookup == Diag::Missing && diagLookup(otherEnd(peerSocket)).lookup == Diag::Found) continue;
      // It cannot: this connection and the rest go to the tables.
      diagnostics = false;
    }
    unanswered.push_back(peerSocket);
    answerAt.push_back(i);
  }
  if (unanswered.empty()) return answers;
  std::vector<std::optional<std::uint32_t>> uids(unanswered.size());
  forEachTable([&](std::string_view table) { return findUidsInTable(table, unanswered, uids); });
  for (std::size_t k = 0; k < unanswered.size(); ++k)
    if (uids[k]) answers[answerAt[k]] = *uids[k] == own;
  return answers;
}

std::optional<bool> tcpPeerIsOwnUser(const TcpEnd& peer, const TcpEnd& self, SocketOwnerSources sources) {
  return tcpPeersAreOwnUser({TcpConnection{peer, self}}, sources)[0];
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
