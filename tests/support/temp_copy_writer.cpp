#include "tests/support/temp_copy_writer.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

#include "base/fs.h"

namespace tollvane::testsupport {

namespace {

constexpr const char* kWriterPathVar = "TV_TEST_TEMP_COPY_WRITER";
constexpr const char* kWriterContentVar = "TV_TEST_TEMP_COPY_CONTENT";

// When a test program that links this file is started with
// TV_TEST_TEMP_COPY_WRITER=<path>, it is the writer in the other process: it
// makes its copy of <path> as writeFileAtomic does (created owner-only and
// locked whole, the content written and synced), prints the copy's path and
// waits; at the end of its standard input it removes the copy and exits.
struct WriterMode {
  WriterMode() {
    const char* path = std::getenv(kWriterPathVar);
    if (!path) return;
    const char* content = std::getenv(kWriterContentVar);
    const std::filesystem::path copy = base::atomicTempPath(path);
    auto lock = base::FileLock::acquire(copy, std::nullopt, 0, 0);
    if (!lock) _exit(2);
    std::string_view rest = content ? content : "";
    while (!rest.empty()) {
      ssize_t n = ::write(lock->fd(), rest.data(), rest.size());
      if (n <= 0) _exit(3);
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(lock->fd()) != 0) _exit(4);
    const std::string line = copy.string() + "\n";
    if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(5);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    ::unlink(copy.c_str());
    _exit(0);
  }
} writerMode;

}  // namespace

TempCopyWriter::TempCopyWriter(const std::filesystem::path& path, const std::string& content) {
  platform::SpawnOptions opt;
  opt.argv = {"/proc/self/exe"};
  platform::Env env = platform::currentEnv();
  platform::setEnv(env, kWriterPathVar, path.string());
  platform::setEnv(env, kWriterContentVar, content);
  opt.env = env;
  opt.in = platform::Stdio::Pipe;
  opt.out = platform::Stdio::Pipe;
  auto c = platform::spawn(opt);
  if (!c) {
    ADD_FAILURE() << "start the writer: " << c.error().message();
    ended_ = true;
    return;
  }
  child_ = std::move(*c);
  std::string line;
  char b;
  while (::read(child_.stdoutFd(), &b, 1) == 1 && b != '\n') line += b;
  copy_ = line;
  if (line.empty()) ADD_FAILURE() << "the writer made no copy of " << path;
}

TempCopyWriter::~TempCopyWriter() {
  if (ended_) return;
  child_.closeStdin();
  (void)child_.wait();
}

void TempCopyWriter::kill() {
  if (ended_) return;
  ended_ = true;
  (void)child_.signal(SIGKILL);
  auto st = child_.wait();
  EXPECT_TRUE(st.ok());
}

}  // namespace tollvane::testsupport
