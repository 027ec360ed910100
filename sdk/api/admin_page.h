// One page of an operator listing: the rows and the service's total, read
// from a reply whose data is {"items": [...], "total": N}.
#pragma once

#include <cstdint>
#include <vector>

#include "sdk/api/decode.h"

namespace tollvane::api {

template <class T>
struct AdminPage {
  std::vector<T> Items;
  std::int64_t Total = 0;
};

template <class T>
base::Error fromJSON(const ojson& j, AdminPage<T>& p) {
  return ObjectReader(j).get("items", p.Items).get("total", p.Total).error();
}

}  // namespace tollvane::api
