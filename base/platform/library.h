// Shared libraries opened at run time.
//
// A library that only a few commands need (libqrencode, for the QR codes) is
// opened on first use instead of at start, so that every other command does
// not pay for loading it.
#pragma once

#include <string>

#include "base/result.h"

namespace tollvane::platform {

// Opens the library by its file name (searched as the system loader searches)
// and keeps it for the life of the process. The error names the library and
// says why it could not be loaded.
base::Result<void*> openLibrary(const std::string& name);

// The address of an exported symbol of an opened library, or null.
void* librarySymbol(void* library, const char* name);

}  // namespace tollvane::platform
