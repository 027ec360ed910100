#include "sdk/sanitizer/body_decode.h"

#include <zlib.h>

#include <string>

#include <gtest/gtest.h>

namespace tollvane::sanitizer {
namespace {

// windowBits: 15 zlib, -15 raw deflate, 31 gzip.
std::string compress(std::string_view data, int windowBits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

const std::string kBody = R"({"messages":[{"role":"user","content":"hello"}]})";

TEST(BodyDecode, DecodesEachEncoding) {
  struct Case {
    std::string_view encoding;
    std::string body;
    std::string want;
  } cases[] = {
      {"gzip", compress(kBody, 31), kBody},
      {" X-GZIP ", compress(kBody, 31), kBody},
      {"deflate", compress(kBody, 15), kBody},
      {"deflate", compress(kBody, -15), kBody},
      {"gzip", compress("ab", 31) + compress("cd", 31), "abcd"},
      {"deflate", compress("ab", 15) + "ignored", "ab"},
  };
  for (const auto& c : cases) {
    auto out = decodeBody(c.encoding, c.body);
    ASSERT_TRUE(out) << c.encoding << ": " << out.error().message();
    EXPECT_EQ(*out, c.want) << c.encoding;
  }
}

TEST(BodyDecode, PieceByPieceAtEveryCut) {
  const std::string gz = compress(kBody, 31);
  for (std::size_t cut = 0; cut <= gz.size(); ++cut) {
    auto d = BodyDecoder::New("gzip");
    ASSERT_TRUE(d);
    std::string out;
    auto a = (*d)->write(std::string_view(gz).substr(0, cut));
    ASSERT_TRUE(a) << cut;
    auto b = (*d)->write(std::string_view(gz).substr(cut));
    ASSERT_TRUE(b) << cut;
    auto c = (*d)->finish();
    ASSERT_TRUE(c) << cut;
    EXPECT_EQ(*a + *b + *c, kBody) << cut;
  }
}

TEST(BodyDecode, Refusals) {
  const std::string gz = compress(kBody, 31);
  std::string corrupt = gz;
  corrupt[12] = static_cast<char>(corrupt[12] ^ 0x55);
  struct Case {
    std::string_view encoding;
    std::string body;
    std::string error;
  } cases[] = {
      {"br", "x", "unsupported content-encoding \"br\""},
      {"compress", "x", "unsupported content-encoding \"compress\""},
      {"gzip", "not gzip at all", "gzip: invalid header"},
      {"gzip", gz.substr(0, gz.size() - 5), "unexpected EOF"},
      {"gzip", gz + "trailing garbage", "gzip: invalid header"},
      {"deflate", compress(kBody, 15).substr(0, 10), "unexpected EOF"},
      {"deflate", "", "unexpected EOF"},
  };
  for (const auto& c : cases) {
    auto out = decodeBody(c.encoding, c.body);
    ASSERT_FALSE(out) << c.encoding << " " << c.error;
    EXPECT_EQ(out.error().message(), c.error);
  }
  auto bad = decodeBody("gzip", corrupt);
  EXPECT_FALSE(bad);
}

TEST(BodyDecode, StopsPastTheLimit) {
  const std::string big(static_cast<std::size_t>(kMaxBodyBytes) + 1, 'a');
  auto out = decodeBody("gzip", compress(big, 31));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "decoded body exceeds 67108864 bytes — refusing");
  const std::string small(1000, 'b');
  EXPECT_TRUE(decodeBody("deflate", compress(small, 15), 1000));
  auto over = decodeBody("deflate", compress(small, 15), 999);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "decoded body exceeds 999 bytes — refusing");
}

}  // namespace
}  // namespace tollvane::sanitizer
