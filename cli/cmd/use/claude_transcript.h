// What the Claude session checks share about Claude Code's transcripts: the
// session id form, fresh ids, and reading a transcript line by line with a
// bounded line length.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tollvane::cmd {

// 8-4-4-4-12 hexadecimal digits (either case) joined by hyphens, nothing else.
bool isClaudeSessionID(std::string_view id);

// n bytes from a random source (the cryptographic one in production).
using RandomSource = std::function<base::Result<std::string>(std::size_t)>;

// A version-4 UUID in lower case drawn from `random`.
base::Result<std::string> newClaudeSessionID(const RandomSource& random);

// Blank after trimming Unicode white space.
bool isBlankTranscriptLine(std::string_view line);

// Reads a transcript line by line: lines end at "\n", one trailing "\r" is
// dropped, a last line without "\n" counts. The buffer starts at 64 KiB and
// grows to 16 MiB; a longer line is a read error.
class TranscriptLines {
 public:
  static constexpr std::size_t kInitialBuffer = 64 * 1024;
  static constexpr std::size_t kMaxLine = 16 * 1024 * 1024;

  explicit TranscriptLines(std::istream& in, std::size_t maxLine = kMaxLine) : in_(in), maxLine_(maxLine) {}

  // The next line, valid until the following call; false at the end of the
  // input or on an error (then error() tells which).
  bool next(std::string_view& line);
  const base::Error& error() const { return err_; }

 private:
  bool fill();

  std::istream& in_;
  std::size_t maxLine_;
  std::string buf_;
  std::size_t start_ = 0, end_ = 0;
  bool eof_ = false;
  base::Error err_;
};

}  // namespace tollvane::cmd
