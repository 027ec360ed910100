# Libraries come from the system (scripts/install-deps installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Boost 1.74 REQUIRED)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(FYAML REQUIRED IMPORTED_TARGET libfyaml)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
if(TOLLVANE_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TOLLVANE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Every shared library the program needs is loaded and relocated at each start,
# which short commands (`version`, `--help`) feel most. toml++ and fmt are
# compiled in (header-only); OpenSSL, RE2, libpng, zlib and libfyaml are linked
# from their static archives where the system has them. libcurl is opened at
# run time instead (base/platform/library.h), with the OpenSSL it was built
# against: base/http reaches that copy's objects only through libcurl's own
# symbols, never through the copy linked in here.
add_library(tv_tomlpp INTERFACE)
target_include_directories(tv_tomlpp INTERFACE ${TOMLPP_INCLUDE_DIRS})
target_compile_definitions(tv_tomlpp INTERFACE TOML_HEADER_ONLY=1)

find_library(TV_PNG_STATIC NAMES libpng16.a)
find_library(TV_ZLIB_STATIC NAMES libz.a)
add_library(tv_png INTERFACE)
if(TV_PNG_STATIC AND TV_ZLIB_STATIC)
  target_include_directories(tv_png INTERFACE ${PNG_INCLUDE_DIRS})
  target_link_libraries(tv_png INTERFACE ${TV_PNG_STATIC} ${TV_ZLIB_STATIC} m)
else()
  target_link_libraries(tv_png INTERFACE PNG::PNG)
endif()

find_library(TV_FYAML_STATIC NAMES libfyaml.a)
add_library(tv_fyaml INTERFACE)
if(TV_FYAML_STATIC)
  target_include_directories(tv_fyaml INTERFACE ${FYAML_INCLUDE_DIRS})
  target_link_libraries(tv_fyaml INTERFACE ${TV_FYAML_STATIC} Threads::Threads)
else()
  target_link_libraries(tv_fyaml INTERFACE PkgConfig::FYAML)
endif()

# ICU answers Unicode class questions (printable runes). Only its character
# properties are used, which its common library carries without the large
# data library, so the static archive adds little and loads nothing at start.
# Its data archive comes after it for a program that reaches ICU's data
# loader; one that does not (tollvane) takes nothing from it.
find_library(TV_ICUUC_STATIC NAMES libicuuc.a)
find_library(TV_ICUDATA_STATIC NAMES libicudata.a)
add_library(tv_icu INTERFACE)
if(TV_ICUUC_STATIC AND TV_ICUDATA_STATIC)
  target_include_directories(tv_icu INTERFACE ${ICU_INCLUDE_DIRS})
  target_link_libraries(tv_icu INTERFACE ${TV_ICUUC_STATIC} ${TV_ICUDATA_STATIC} ${CMAKE_DL_LIBS})
else()
  target_link_libraries(tv_icu INTERFACE PkgConfig::ICU)
endif()

# OpenSSL: the shared libcrypto binds some 4000 symbols at every start.
find_library(TV_SSL_STATIC NAMES libssl.a)
find_library(TV_CRYPTO_STATIC NAMES libcrypto.a)
add_library(tv_openssl INTERFACE)
if(TV_SSL_STATIC AND TV_CRYPTO_STATIC)
  target_include_directories(tv_openssl INTERFACE ${OPENSSL_INCLUDE_DIR})
  target_link_libraries(tv_openssl INTERFACE ${TV_SSL_STATIC} ${TV_CRYPTO_STATIC} ${CMAKE_DL_LIBS} Threads::Threads)
  set(TV_OPENSSL_STATIC ON)
else()
  target_link_libraries(tv_openssl INTERFACE OpenSSL::SSL OpenSSL::Crypto)
  set(TV_OPENSSL_STATIC OFF)
endif()

find_library(TV_RE2_STATIC NAMES libre2.a)
add_library(tv_re2 INTERFACE)
if(TV_RE2_STATIC)
  target_include_directories(tv_re2 INTERFACE ${RE2_INCLUDE_DIRS})
  target_link_libraries(tv_re2 INTERFACE ${TV_RE2_STATIC} Threads::Threads)
else()
  target_link_libraries(tv_re2 INTERFACE PkgConfig::RE2)
endif()

# The C++ runtime is linked into `tollvane` when every C++ library it uses is
# static, so that no C++ object crosses between two copies of the runtime;
# the shared libstdc++ alone binds some 1800 symbols at start.
if(TV_OPENSSL_STATIC AND TV_RE2_STATIC AND TV_ICUUC_STATIC AND TARGET fmt::fmt-header-only)
  set(TV_STATIC_CXX_RUNTIME ON)
else()
  set(TV_STATIC_CXX_RUNTIME OFF)
endif()
