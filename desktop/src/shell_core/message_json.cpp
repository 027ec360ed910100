/*
 * Parses bridge messages by handing their text and the repeat mark to base's parser.
 */
#include "desktop/src/shell_core/message_json.h"

#include "base/json_repeats.h"

namespace tollvane::desktop {

base::Result<base::ojson> parseMessageJSON(std::string_view text) {
  return base::parseMarkingRepeats(text, kRepeatedKeyMark);
}

}  // namespace tollvane::desktop
