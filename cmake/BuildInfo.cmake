# Build metadata (version, revision, modified flag) recorded at build time.
# The revision is read on every build, but the generated source only changes
# when the revision or the modified flag does, so rebuilds stay incremental.
set(TV_BUILD_INFO_CPP ${PROJECT_BINARY_DIR}/generated/build_info.cpp)
add_custom_target(tv_build_info_gen
  COMMAND ${CMAKE_COMMAND} -DOUT=${TV_BUILD_INFO_CPP} -DSRC=${PROJECT_SOURCE_DIR}
          -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/BuildInfoGen.cmake
  BYPRODUCTS ${TV_BUILD_INFO_CPP}
  COMMENT "Reading build metadata")
