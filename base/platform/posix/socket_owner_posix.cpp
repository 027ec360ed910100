// POSIX side of base/platform/socket_owner.h: the Linux socket tables in
// /proc/net, and the process's own user.
#include <arpa/inet.h>
#include <unistd.h>

#include <array>
#include <bit>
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

}  // namespace

std::optional<std::uint32_t> tcpSocketUidInTable(std::string_view table, const TcpEnd& local, const TcpEnd& remote) {
  const auto localAddr = ipAddressBytes(local.ip);
  const auto remoteAddr = ipAddressBytes(remote.ip);
  if (!localAddr || !remoteAddr) return std::nullopt;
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
    if (!l || !r || l->first != *localAddr || l->second != local.port || r->first != *remoteAddr ||
        r->second != remote.port)
      continue;
    const auto uid = decimal(f[7]);
    const auto inode = decimal(f[9]);
    if (!uid || *uid > UINT32_MAX || !inode || *inode == 0) continue;
    return static_cast<std::uint32_t>(*uid);
  }
  return std::nullopt;
}

std::optional<bool> tcpPeerIsOwnUser(const TcpEnd& peer, const TcpEnd& self) {
  // The peer's socket has the peer's end as its local one. An IPv4 peer may
  // have connected from an IPv6 socket, listed in the IPv6 table.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    auto text = base::readFile(table, std::uintmax_t{256} << 20);
    if (!text) continue;
    if (auto uid = tcpSocketUidInTable(*text, peer, self)) return *uid == ::geteuid();
  }
  return std::nullopt;
}

}  // namespace tollvane::platform
