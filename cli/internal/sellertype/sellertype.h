// The upstream types of seller channels: the aliases users type, the
// canonical type sent to the service as kind_slug, and the label shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tollvane::sellertype {

// The canonical type of an alias (trimmed, any letter case), and whether it was one.
std::pair<std::string, bool> Resolve(std::string_view input);
// The label shown for a type: the override, else the first alias in byte
// order, else the trimmed lower-cased input.
std::string Label(std::string_view type);
// The choices offered to users, in display order.
std::vector<std::string> Choices();
// A channel's status as shown in listings: 1 "enabled", 2 "disabled (manual)",
// 3 "disabled (auto)" (the health checks), any other "status=<n>".
std::string StatusLabel(std::int64_t status);

}  // namespace tollvane::sellertype
