// The provider's icon that an import link carries (PNG bytes).
#pragma once

#include <string_view>

namespace tollvane::desktop::handoff {

std::string_view provider_icon();

}  // namespace tollvane::desktop::handoff
