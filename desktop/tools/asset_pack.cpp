// Build tool: turns the front end's output folder into a C++ source holding
// every file Brotli-compressed, the SHA-256 hash source of the script bundle
// for the content security policy, and the per-page hash table.
//   asset_pack <dist folder> <output .cpp> <function name>
// The output is rewritten only when the folder's files (or the packer) changed, so a build
// that runs this every time recompiles nothing when the front end is as it was.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <brotli/encode.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string sha256(const std::string& data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  return std::string(reinterpret_cast<char*>(md), sizeof md);
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool compress(const std::string& in, std::string& out) {
  out.resize(BrotliEncoderMaxCompressedSize(in.size()) + 64);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return false;
  out.resize(size);
  return true;
}

// A C++ string literal holding the bytes, in octal escapes (never greedy).
void literal(std::ostream& os, const std::string& bytes) {
  os << "\n    \"";
  std::size_t col = 0;
  char buf[8];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "\\%03o", c);
    os << buf;
    if (++col == 64) {
      os << "\"\n    \"";
      col = 0;
    }
  }
  os << "\"";
}

// The script bundle is the module script the index page loads: the first
// <script …> tag's src attribute.
std::string bundlePath(const std::string& index) {
  std::size_t tag = index.find("<script");
  if (tag == std::string::npos) return "";
  std::size_t end = index.find('>', tag);
  std::size_t src = index.find("src=\"", tag);
  if (end == std::string::npos || src == std::string::npos || src > end) return "";
  std::size_t close = index.find('"', src + 5);
  if (close == std::string::npos || close > end) return "";
  return index.substr(src + 5, close - src - 5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: asset_pack <dist folder> <output .cpp> <function name>\n";
    return 2;
  }
  fs::path dist = argv[1], outPath = argv[2];
  std::string fn = argv[3];
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) {
    std::cerr << "asset_pack: " << dist << " is not a folder\n";
    return 1;
  }
  struct File {
    std::string key, bytes;
  };
  std::vector<File> files;
  for (auto it = fs::recursive_directory_iterator(dist); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    files.push_back({"/" + fs::relative(it->path(), dist).generic_string(), readFile(it->path())});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  const File* index = nullptr;
  std::string inputs;
  for (const auto& f : files) {
    // The keys are written into C++ string literals and served as paths.
    if (f.key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-/") !=
        std::string::npos) {
      std::cerr << "asset_pack: unexpected file name " << f.key << "\n";
      return 1;
    }
    if (f.key == "/index.html") index = &f;
    inputs += f.key + '\0' + sha256(f.bytes);
  }
  const File* bundle = nullptr;
  if (index) {
    std::string path = bundlePath(index->bytes);
    for (const auto& f : files)
      if (f.key == path) bundle = &f;
  }
  if (!bundle) {
    std::cerr << "asset_pack: " << dist << " needs an /index.html that loads a script bundle of the folder\n";
    return 1;
  }
  // The packer itself is an input too: a rebuilt packer may write another
  // source (a moved header, a new table layout) from the same folder. When
  // it cannot read itself, the output is written again.
  const std::string self = readFile(argv[0]);
  inputs += sha256(self);
  std::string stamp = "// inputs " + hex(sha256(inputs)) + " " + fn;
  if (!self.empty()) {
    std::ifstream old(outPath);
    std::string first;
    if (old && std::getline(old, first) && first == stamp) return 0;
  }

  std::ostringstream os;
  os << stamp << "\n// Generated by asset_pack from the front end's output folder; do not edit.\n"
     << "#include \"desktop/src/shell_core/asset_store.h\"\n\nnamespace {\n";
  std::size_t total = 0, packed = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string c;
    if (!compress(files[i].bytes, c)) {
      std::cerr << "asset_pack: cannot compress " << files[i].key << "\n";
      return 1;
    }
    total += files[i].bytes.size();
    packed += c.size();
    os << "constexpr char d" << i << "[] =";
    literal(os, c);
    os << ";\nconstexpr std::size_t n" << i << " = " << c.size() << ";\n";
  }
  os << "}  // namespace\n\nconst tollvane::desktop::AssetTable& " << fn << "() {\n"
     << "  static const tollvane::desktop::AssetTable table{\n    {\n";
  for (std::size_t i = 0; i < files.size(); ++i)
    os << "      {\"" << files[i].key << "\", {d" << i << ", n" << i << "}, " << files[i].bytes.size() << "},\n";
  os << "    },\n    {\"'sha256-" << base64(sha256(bundle->bytes)) << "'\"},\n"
     << "    {{\"/index.html\", {}}},\n  };\n  return table;\n}\n";

  fs::path tmp = outPath;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << os.str();
    if (!out.flush()) {
      std::cerr << "asset_pack: cannot write " << tmp << "\n";
      return 1;
    }
  }
  fs::rename(tmp, outPath, ec);
  if (ec) {
    std::cerr << "asset_pack: cannot write " << outPath << ": " << ec.message() << "\n";
    return 1;
  }
  std::cout << "asset_pack: " << files.size() << " files, " << total << " bytes, " << packed << " compressed\n";
  return 0;
}
