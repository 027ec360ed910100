#include "cli/cmd/use/claude_transcript.h"

#include <cstring>

#include "base/crypto.h"
#include "base/strings.h"

namespace tollvane::cmd {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool isClaudeSessionID(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? id[i] != '-' : !isHex(id[i])) return false;
  }
  return true;
}

base::Result<std::string> newClaudeSessionID(const RandomSource& random) {
  auto bytes = random(16);
  if (!bytes) return bytes.error();
  std::string b = *bytes;
  if (b.size() != 16) return base::Error::New("short random read");
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0F) | 0x40);
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3F) | 0x80);
  const std::string hex = base::hexEncode(b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

bool isBlankTranscriptLine(std::string_view line) {
  for (char c : line) {
    // Any byte that is neither ASCII white space nor part of a multi-byte
    // character settles it at once; only those need the Unicode test.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') continue;
    if (static_cast<unsigned char>(c) < 0x80) return false;
    return base::trimSpace(line).empty();
  }
  return true;
}

bool TranscriptLines::fill() {
  // Keep the unread part at the front, grow when a line fills the buffer.
  if (start_ > 0) {
    std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (buf_.empty()) buf_.resize(std::min(kInitialBuffer, maxLine_ + 1));
  if (end_ == buf_.size()) {
    if (buf_.size() > maxLine_) {
      err_ = base::Error::New("transcript line too long");
      return false;
    }
    buf_.resize(std::min(buf_.size() * 2, maxLine_ + 1));
  }
  in_.read(buf_.data() + end_, static_cast<std::streamsize>(buf_.size() - end_));
  const auto got = static_cast<std::size_t>(in_.gcount());
  end_ += got;
  if (in_.bad()) {
    err_ = base::Error::New("read transcript: input/output error");
    return false;
  }
  if (got == 0 || in_.eof()) eof_ = true;
  return true;
}

bool TranscriptLines::next(std::string_view& line) {
  if (err_) return false;
  for (;;) {
    const char* base = buf_.data();
    if (const void* nl = std::memchr(base + start_, '\n', end_ - start_)) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nl) - base);
      std::size_t len = at - start_;
      if (len > maxLine_) {
        err_ = base::Error::New("transcript line too long");
        return false;
      }
      if (len > 0 && base[start_ + len - 1] == '\r') --len;
      line = std::string_view(base + start_, len);
      start_ = at + 1;
      return true;
    }
    if (eof_) {
      if (start_ == end_) return false;
      std::size_t len = end_ - start_;
      if (len > maxLine_) {
        err_ = base::Error::New("transcript line too long");
        return false;
      }
      if (base[start_ + len - 1] == '\r') --len;
      line = std::string_view(base + start_, len);
      start_ = end_;
      return true;
    }
    if (!fill()) return false;
  }
}

}  // namespace tollvane::cmd
