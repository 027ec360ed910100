/*
 * Opens shared libraries by name and looks up functions in them, checking both success and
 * failure.
 */
#include "base/platform/library.h"

#include <gtest/gtest.h>

namespace tollvane::platform {
namespace {

TEST(Library, OpensASystemLibraryAndFindsItsFunctions) {
  auto lib = openLibrary("libc.so.6");
  ASSERT_TRUE(lib.ok()) << lib.error().message();
  EXPECT_NE(librarySymbol(*lib, "getpid"), nullptr);
  EXPECT_EQ(librarySymbol(*lib, "no_such_function_here"), nullptr);
  EXPECT_EQ(librarySymbol(nullptr, "getpid"), nullptr);
}

TEST(Library, AMissingLibraryIsAnErrorThatNamesIt) {
  auto lib = openLibrary("libtollvane-missing.so.9");
  ASSERT_FALSE(lib.ok());
  // rfind from position 0 can match only at the start, so the reason after the colon is left open.
  EXPECT_EQ(lib.error().message().rfind("cannot load libtollvane-missing.so.9: ", 0), 0u) << lib.error().message();
}

}  // namespace
}  // namespace tollvane::platform
