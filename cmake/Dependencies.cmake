# Libraries come from the system (scripts/install-deps installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Boost 1.74 REQUIRED)
pkg_check_modules(TOMLPP REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
# The name the program opens libqrencode by at run time.
find_library(TV_QRENCODE_SHARED NAMES qrencode HINTS ${QRENCODE_LIBRARY_DIRS} REQUIRED)
execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${TV_QRENCODE_SHARED} OUTPUT_VARIABLE TV_QRENCODE_HEADERS)
string(REGEX MATCH "SONAME +([^\n ]+)" TV_QRENCODE_SONAME_LINE "${TV_QRENCODE_HEADERS}")
set(TV_QRENCODE_SONAME "${CMAKE_MATCH_1}")
if(NOT TV_QRENCODE_SONAME)
  message(FATAL_ERROR "no SONAME in ${TV_QRENCODE_SHARED}")
endif()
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
# from their static archives where the system has them, and so is a libcurl
# of HTTP and HTTPS alone (below).
add_library(tv_tomlpp INTERFACE)
target_include_directories(tv_tomlpp INTERFACE ${TOMLPP_INCLUDE_DIRS})
target_compile_definitions(tv_tomlpp INTERFACE TOML_HEADER_ONLY=1)

# tv_prefer_static(<target> ARCHIVES <files...> INCLUDES <dirs...> EXTRA <libs...> SHARED <targets...>)
# An interface target on the static archives when every one is found
# (<target>_STATIC is then ON), else on the shared library targets.
function(tv_prefer_static name)
  cmake_parse_arguments(S "" "" "ARCHIVES;INCLUDES;EXTRA;SHARED" ${ARGN})
  add_library(${name} INTERFACE)
  set(paths "")
  foreach(a IN LISTS S_ARCHIVES)
    string(MAKE_C_IDENTIFIER "TV_ARCHIVE_${a}" var)
    find_library(${var} NAMES ${a})
    if(NOT ${var})
      target_link_libraries(${name} INTERFACE ${S_SHARED})
      set(${name}_STATIC OFF PARENT_SCOPE)
      return()
    endif()
    list(APPEND paths ${${var}})
  endforeach()
  target_include_directories(${name} INTERFACE ${S_INCLUDES})
  target_link_libraries(${name} INTERFACE ${paths} ${S_EXTRA})
  set(${name}_STATIC ON PARENT_SCOPE)
endfunction()

tv_prefer_static(tv_png ARCHIVES libpng16.a libz.a INCLUDES ${PNG_INCLUDE_DIRS} EXTRA m SHARED PNG::PNG)
tv_prefer_static(tv_fyaml ARCHIVES libfyaml.a INCLUDES ${FYAML_INCLUDE_DIRS} EXTRA Threads::Threads
  SHARED PkgConfig::FYAML)

# ICU answers Unicode class questions (printable runes). Only its character
# properties are used, which its common library carries without the large
# data library, so the static archive adds little and loads nothing at start.
# Its data archive comes after it for a program that reaches ICU's data
# loader; one that does not (tollvane) takes nothing from it.
tv_prefer_static(tv_icu ARCHIVES libicuuc.a libicudata.a INCLUDES ${ICU_INCLUDE_DIRS} EXTRA ${CMAKE_DL_LIBS}
  SHARED PkgConfig::ICU)

# OpenSSL: the shared libcrypto binds some 4000 symbols at every start.
tv_prefer_static(tv_openssl ARCHIVES libssl.a libcrypto.a INCLUDES ${OPENSSL_INCLUDE_DIR}
  EXTRA ${CMAKE_DL_LIBS} Threads::Threads SHARED OpenSSL::SSL OpenSSL::Crypto)
tv_prefer_static(tv_re2 ARCHIVES libre2.a INCLUDES ${RE2_INCLUDE_DIRS} EXTRA Threads::Threads SHARED PkgConfig::RE2)
tv_prefer_static(tv_zlib ARCHIVES libz.a INCLUDES ${ZLIB_INCLUDE_DIRS} SHARED ZLIB::ZLIB)
tv_prefer_static(tv_sodium ARCHIVES libsodium.a INCLUDES ${SODIUM_INCLUDE_DIRS} EXTRA Threads::Threads
  SHARED PkgConfig::SODIUM)

# libcurl: Debian's shared library pulls in some twenty-five others (Kerberos,
# LDAP, RTMP, SSH …) that the first request would load. scripts/build-curl
# (run by scripts/install-deps) builds Debian's own curl source with HTTP and
# HTTPS only, on the OpenSSL and zlib linked here, into a static archive.
# The sources compile against the headers of Debian's libcurl4-openssl-dev,
# the same version as that archive (scripts/build-curl builds the installed
# one), so that they need not wait for it: only the links do. Before every
# build the archive is copied into the build folder (when it changed), after
# the curl build that scripts/build starts beside the compile has ended: that
# build holds the lock named by TOLLVANE_CURL_LOCK for its whole run.
if(DEFINED ENV{TOLLVANE_CURL_PREFIX})
  set(tv_curl_prefix $ENV{TOLLVANE_CURL_PREFIX})
else()
  set(tv_curl_prefix /opt/tollvane-deps/curl)
endif()
set(TOLLVANE_CURL_PREFIX ${tv_curl_prefix} CACHE PATH "Where scripts/build-curl installed the static libcurl")
set(TV_CURL_MISSING "No static libcurl in ${TOLLVANE_CURL_PREFIX}: run scripts/install-deps (or scripts/build-curl), which builds it from Debian's curl source")
if(NOT EXISTS ${TOLLVANE_CURL_PREFIX}/lib/libcurl.a AND NOT DEFINED ENV{TOLLVANE_CURL_LOCK})
  message(FATAL_ERROR "${TV_CURL_MISSING}")
endif()
find_path(TV_CURL_INCLUDE_DIR curl/curl.h REQUIRED)
set(TV_CURL_LINKED ${CMAKE_BINARY_DIR}/curl/libcurl.a)
add_custom_target(tv_curl_archive
  COMMAND ${CMAKE_SOURCE_DIR}/cmake/curl-archive.sh ${TOLLVANE_CURL_PREFIX}/lib/libcurl.a ${TV_CURL_LINKED}
          "${TV_CURL_MISSING}"
  BYPRODUCTS ${TV_CURL_LINKED} COMMENT "The static libcurl for the links" VERBATIM)
add_library(tv_curl INTERFACE)
target_link_libraries(tv_curl INTERFACE ${TV_CURL_LINKED} tv_openssl tv_zlib Threads::Threads)

# The C++ runtime is linked into `tollvane` when every C++ library it uses is
# static, so that no C++ object crosses between two copies of the runtime;
# the shared libstdc++ alone binds some 1800 symbols at start.
if(tv_openssl_STATIC AND tv_re2_STATIC AND tv_icu_STATIC AND TARGET fmt::fmt-header-only)
  set(TV_STATIC_CXX_RUNTIME ON)
else()
  set(TV_STATIC_CXX_RUNTIME OFF)
endif()

# IDNA for the web-URL reader's Unicode host names (its own library, so that
# only the programs that read web URLs load it).
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
