#include "sdk/sanitizer/body_decode.h"

namespace tollvane::sanitizer {

base::Result<std::unique_ptr<BodyDecoder>> BodyDecoder::New(std::string_view encoding) {
  return base::Error::New("unsupported content-encoding " + std::string(encoding));
}

base::Result<std::string> decodeBody(std::string_view encoding, std::string_view) {
  auto d = BodyDecoder::New(encoding);
  if (!d) return d.error();
  return std::string();
}

}  // namespace tollvane::sanitizer
