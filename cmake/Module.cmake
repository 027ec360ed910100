# tv_unity(<target>): its sources compiled eight to a unit. Files of a folder
# share most of their headers (the JSON library's, GoogleTest's, the
# product's): one unit parses them and builds their inline code (the JSON
# library's templates above all) once per eight files instead of eight times,
# which cuts a cold build to about a third. Two files of a unit share its
# namespaces, so a helper two of them define is one shared helper or two
# names; a clash is a compile error, not a silent change, as long as helpers
# keep to one signature per name.
function(tv_unity name)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${TOLLVANE_UNITY} UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# tv_module(NAME DIRS <dirs...> [RECURSE] DEPS <targets...> [EXCLUDE <regex...>])
# One static library per source folder; every .cpp below it is a member, so a
# new file needs no build edit. Platform variants live in posix/ and windows/
# sub-folders; only the one for this platform is compiled.
function(tv_module name)
  cmake_parse_arguments(M "RECURSE" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
  set(srcs "")
  foreach(d IN LISTS M_DIRS)
    if(M_RECURSE)
      file(GLOB_RECURSE s CONFIGURE_DEPENDS ${d}/*.cpp)
    else()
      file(GLOB s CONFIGURE_DEPENDS ${d}/*.cpp)
    endif()
    list(APPEND srcs ${s})
  endforeach()
  list(FILTER srcs EXCLUDE REGEX "/windows/")
  list(FILTER srcs EXCLUDE REGEX "_bench\\.cpp$")
  foreach(ex IN LISTS M_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "")
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  tv_unity(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
endfunction()

# tv_tests(NAME DIRS <dirs...> DEPS <targets...> [LABELS <labels>] [MAIN <source>]
#          [OPTIMIZED])
# One GoogleTest executable per test folder, registered with CTest per test case.
# MAIN replaces GoogleTest's own main. OPTIMIZED keeps the test's code
# optimised with every compiler (see below).
function(tv_tests name)
  cmake_parse_arguments(T "OPTIMIZED" "MAIN;TIMEOUT" "DIRS;DEPS;LABELS;HEAVY" ${ARGN})
  set(srcs "")
  foreach(d IN LISTS T_DIRS)
    file(GLOB s CONFIGURE_DEPENDS ${d}/*_test.cpp)
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(T_MAIN)
    add_executable(${name} ${srcs} ${T_MAIN})
    target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest)
  else()
    add_executable(${name} ${srcs})
    target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main)
  endif()
  tv_unity(${name})
  # A test's own code runs once per case and mostly waits on files, sockets
  # and programs: -O2 spent half of each test unit's compile time optimising
  # it. -Og keeps the simple optimisations (the code under test comes from the
  # libraries, compiled at the build's own level). GCC's uninitialised-use
  # guesses at -Og flag the standard library's own stop_token code; the
  # product's files keep that warning at full optimisation. Clang has no
  # light level of its own (its -Og is -O1), and under the sanitizers -O1
  # took 60% of a test unit's compile time: its tests compile at -O0, unless
  # OPTIMIZED. The linker takes one copy of each inline function (the JSON
  # library's templates) for the whole program, the test's own if it has
  # one; tests that bound the stack depth or time of such code in the
  # libraries need that copy optimised as the libraries' is.
  set(test_opt $<CONFIG:RelWithDebInfo,Release,MinSizeRel>)
  if(T_OPTIMIZED)
    set(level -Og)
  else()
    set(level $<IF:$<CXX_COMPILER_ID:Clang>,-O0,-Og>)
  endif()
  target_compile_options(${name} PRIVATE $<${test_opt}:${level}>
    $<$<AND:${test_opt},$<CXX_COMPILER_ID:GNU>>:-Wno-maybe-uninitialized>)
  # Fuzzers explore the libraries, never a test's code: the coverage hooks
  # the sanitizer configuration puts on every object are left off here, where
  # they cost a fifth of each unit's compile time and help nothing.
  get_target_property(options ${name} COMPILE_OPTIONS)
  if(options)
    list(REMOVE_ITEM options -fsanitize=fuzzer-no-link)
    set_property(TARGET ${name} PROPERTY COMPILE_OPTIONS ${options})
  endif()
  # The sanitizer stage runs no peers test (scripts/test): its folder builds
  # them only when asked by name.
  if(TOLLVANE_SANITIZE AND "peers" IN_LIST T_LABELS)
    set_property(TARGET ${name} PROPERTY EXCLUDE_FROM_ALL ON)
  endif()
  target_compile_definitions(${name} PRIVATE
    TOLLVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TOLLVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  include(GoogleTest)
  # TIMEOUT <seconds>: each case's own limit, instead of the one ctest is given.
  set(props LABELS "${T_LABELS}")
  if(T_TIMEOUT)
    list(APPEND props TIMEOUT ${T_TIMEOUT})
  endif()
  # HEAVY <gtest filter>=<cores> …: cases that keep more than one core busy
  # while they run (real tools with worker threads and child processes of
  # their own). CTest counts each as that many of its -j slots, so that it
  # does not start them all at once beside everything else: on a busy
  # machine that crowding stretched one tool's reply past its test's limit.
  set(heavy_filters "")
  foreach(h IN LISTS T_HEAVY)
    if(NOT h MATCHES "^(.+)=([0-9]+)$")
      message(FATAL_ERROR "tv_tests(${name}): HEAVY entry '${h}' is not <filter>=<cores>")
    endif()
    gtest_discover_tests(${name}
      TEST_FILTER "${CMAKE_MATCH_1}"
      PROPERTIES ${props} PROCESSORS ${CMAKE_MATCH_2}
      ENVIRONMENT TOLLVANE_NO_UPDATE_CHECK=1
      DISCOVERY_TIMEOUT 60)
    list(APPEND heavy_filters "${CMAKE_MATCH_1}")
  endforeach()
  set(rest "")
  if(heavy_filters)
    list(JOIN heavy_filters ":" rest)
    set(rest TEST_FILTER "-${rest}")
  endif()
  gtest_discover_tests(${name} ${rest}
    PROPERTIES ${props}
    # No test asks the real release host; the update check's own tests turn it on.
    ENVIRONMENT TOLLVANE_NO_UPDATE_CHECK=1
    DISCOVERY_TIMEOUT 60)
endfunction()
