# The sanitizer configuration (TOLLVANE_SANITIZE=ON, built with clang by
# scripts/build-asan): AddressSanitizer with leak detection and
# UndefinedBehaviorSanitizer, where undefined behaviour stops the program
# instead of printing a note a passing test would hide. With clang every
# object also carries libFuzzer's coverage hooks, so the fuzz targets explore
# the libraries they link rather than only their own few lines; the hooks cost
# the ordinary tests little, and one build serves both. The test executables'
# own files go without them (cmake/Module.cmake): no fuzzer links those.
option(TOLLVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
set(TOLLVANE_FUZZ_SECONDS 25 CACHE STRING "How long each fuzz target runs as a test")

set(TV_FUZZ OFF)
if(TOLLVANE_SANITIZE)
  set(tv_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${tv_san})
  add_link_options(${tv_san})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
    set(TV_FUZZ ON)
  endif()
endif()
