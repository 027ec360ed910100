// Whether a string is a data URL: "data:", an optional media type with its
// parameters, an optional ";base64", a comma and the data, all of it written
// as a URL is (no blank, no quote, no control character, nothing beyond
// ASCII). "data:,x", "data:image/png;base64,iVBOR…" and
// "data:text/plain;charset=utf-8,Hello%20there" are; "data: {\"a\":1}", a
// pasted event-stream line, is not, nor is "data:text/plain,two words".
//
// And what the walk over a request makes of encoded payloads (data URLs,
// base64): binary data, which no detector can read and a placeholder would
// corrupt, is left alone; text is read as the text it encodes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/crypto.h"

namespace tollvane::sanitizer {

bool isDataURL(std::string_view s);

// What an encoded payload holds, read only as far as telling needs: its
// first bytes decoded (48, then 3 KiB) tell binary data at once (an image,
// a PDF, audio), so a large one costs one pass over its characters and no
// more.
struct EncodedPayload {
  enum class Holds {
    // Scanned as it stands: it does not decode (it is not base64 as
    // encoders write it, whatever its characters), or it is a data URL of
    // text written as a URL is, whose escapes the detectors look past.
    AsItStands,
    // Left as it is: no detector can read it, and a placeholder would
    // corrupt it.
    Binary,
    // Scanned as `text`, and written again with writeEncodedAgain when
    // something in it is masked.
    Text,
  };
  Holds holds = Holds::AsItStands;
  std::string text;  // Text: the decoded text
  // Text: how it was written. A data URL's head ("data:…;base64,"), the
  // alphabet and padding, and its lines: one, or lines of `lineWidth`
  // characters ended by `lineBreak`, the last no longer; `finalBreak` when
  // a line break ends it.
  std::string head;
  base::Base64 form = base::Base64::Std;
  std::size_t lineWidth = 0;
  std::string lineBreak;
  bool finalBreak = false;
};

// Decoded bytes are text when they are valid UTF-8 without a control
// character other than white space (tab, line feed, vertical tab, form
// feed, carriage return) and escape (a terminal's colours). `cutShort`: the
// bytes are the beginning of more, so a character cut at their end counts.
bool isText(std::string_view bytes, bool cutShort = false);

// A data URL: its base64 data as readBase64 reads it; data written as a URL
// is binary when its bytes, unescaped, are not text, and otherwise scanned
// as it stands. A string that is no data URL is AsItStands.
EncodedPayload readDataURL(std::string_view s);

// A base64 string as encoders write it: one alphabet, padding only at its
// end and only where its length needs it, and either one line or lines of
// the width PEM (64) or MIME (76) wraps at, ended alike. Anything else (a
// list of keys one to a line is made of base64's characters too) does not
// decode, and is AsItStands.
EncodedPayload readBase64(std::string_view s);

// The changed text of a Text payload, written as the payload was.
std::string writeEncodedAgain(const EncodedPayload& payload, std::string_view text);

// Whether a data URL holds binary data (readDataURL says Binary).
bool isBinaryDataURL(std::string_view s);

}  // namespace tollvane::sanitizer
