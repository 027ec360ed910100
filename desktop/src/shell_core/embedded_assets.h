// The front-end files compiled into the executable (generated at build time
// from the front end's output folder).
#pragma once

#include "desktop/src/shell_core/asset_store.h"

const tollvane::desktop::AssetTable& tollvane_connect_assets();
