#include "base/tar.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace tollvane::base::tar {

namespace {

std::string cstr(const char* p, std::size_t max) { return std::string(p, strnlen(p, max)); }

bool octal(const char* p, std::size_t len, std::uint64_t& out) {
  out = 0;
  std::size_t i = 0;
  while (i < len && (p[i] == ' ' || p[i] == '\0')) ++i;
  bool any = false;
  for (; i < len && p[i] >= '0' && p[i] <= '7'; ++i) {
    any = true;
    if (out > (UINT64_MAX >> 3)) return false;
    out = out * 8 + static_cast<std::uint64_t>(p[i] - '0');
  }
  return any;
}

bool checksumOK(const char* h) {
  std::uint64_t want = 0;
  if (!octal(h + 148, 8, want)) return false;
  std::uint64_t sum = 0;
  for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
  return sum == want;
}

// The "path" and "linkpath" records of a pax extended header
// ("<length> <key>=<value>\n" each).
void paxRecords(std::string_view body, std::optional<std::string>& path, std::optional<std::string>& link) {
  while (!body.empty()) {
    const auto sp = body.find(' ');
    if (sp == std::string_view::npos) return;
    std::size_t len = 0;
    for (char c : body.substr(0, sp)) {
      if (c < '0' || c > '9') return;
      len = len * 10 + static_cast<std::size_t>(c - '0');
      if (len > body.size()) return;
    }
    if (len <= sp + 1 || len > body.size()) return;
    std::string_view rec = body.substr(sp + 1, len - sp - 2);  // without the line feed
    body.remove_prefix(len);
    const auto eq = rec.find('=');
    if (eq == std::string_view::npos) continue;
    if (rec.substr(0, eq) == "path") path = std::string(rec.substr(eq + 1));
    if (rec.substr(0, eq) == "linkpath") link = std::string(rec.substr(eq + 1));
  }
}

}  // namespace

Result<std::string> gunzip(std::string_view data, std::size_t maxOut) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return Error::New("gzip: init failed");
  std::string out;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string buf(1 << 16, '\0');
  int rc = Z_OK;
  Error err;
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(buf.data());
    zs.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      err = Error::New(rc == Z_BUF_ERROR ? "gzip: unexpected end of data" : "gzip: invalid data");
      break;
    }
    out.append(buf.data(), buf.size() - zs.avail_out);
    if (out.size() > maxOut) {
      err = Error::New("gzip: archive too large");
      break;
    }
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
      err = Error::New("gzip: unexpected end of data");
      break;
    }
  }
  const bool trailing = !err && zs.avail_in != 0;
  inflateEnd(&zs);
  if (err) return err;
  if (trailing) return Error::New("gzip: data after the end of the stream");
  return out;
}

Result<std::vector<Entry>> readTar(std::string_view t) {
  std::vector<Entry> out;
  std::optional<std::string> longName, longLink, paxPath, paxLink;
  std::size_t off = 0;
  while (off + 512 <= t.size()) {
    const char* h = t.data() + off;
    if (std::all_of(h, h + 512, [](char c) { return c == '\0'; })) return out;
    if (!checksumOK(h)) return Error::New("tar: bad header checksum");
    std::uint64_t size = 0;
    if (!octal(h + 124, 12, size)) return Error::New("tar: malformed header");
    std::uint64_t mode = 0;
    octal(h + 100, 8, mode);
    const char type = h[156];
    Entry e;
    e.name = cstr(h, 100);
    if (std::memcmp(h + 257, "ustar", 5) == 0) {
      const std::string prefix = cstr(h + 345, 155);
      if (!prefix.empty()) e.name = prefix + "/" + e.name;
    }
    e.linkName = cstr(h + 157, 100);
    off += 512;
    if (size > t.size() - off) return Error::New("tar: truncated archive");
    const std::string_view body = t.substr(off, size);
    off += (size + 511) / 512 * 512;
    switch (type) {
      case 'L':  // GNU long name of the next entry
        longName = cstr(body.data(), body.size());
        continue;
      case 'K': longLink = cstr(body.data(), body.size()); continue;
      case 'x':  // pax records for the next entry
        paxRecords(body, paxPath, paxLink);
        continue;
      case 'g':  // pax records for the whole archive: no names in them
        continue;
      default: break;
    }
    if (paxPath) e.name = *paxPath;
    else if (longName) e.name = *longName;
    if (paxLink) e.linkName = *paxLink;
    else if (longLink) e.linkName = *longLink;
    longName.reset(), longLink.reset(), paxPath.reset(), paxLink.reset();
    e.mode = static_cast<unsigned>(mode & 07777);
    switch (type) {
      case '0':
      case '\0':
      case '7':
        e.kind = Kind::File;
        e.data = std::string(body);
        break;
      case '5': e.kind = Kind::Directory; break;
      case '1': e.kind = Kind::HardLink; break;
      case '2': e.kind = Kind::SymLink; break;
      default: e.kind = Kind::Other; break;
    }
    out.push_back(std::move(e));
  }
  if (off != t.size()) return Error::New("tar: truncated archive");
  return out;
}

Result<std::vector<Entry>> readTarGz(std::string_view archive, std::size_t maxUnpacked) {
  auto tar = gunzip(archive, maxUnpacked);
  if (!tar.ok()) return tar.error();
  return readTar(*tar);
}

bool staysInside(std::string_view name) {
  if (!name.empty() && name.front() == '/') return false;
  for (std::string_view seg : split(name, "/"))
    if (seg == "..") return false;
  return true;
}

}  // namespace tollvane::base::tar
