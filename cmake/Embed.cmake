# tv_embed(TARGET NAME <symbol> FILES <files...> [BASE <dir>])
# Carries files inside the binary. Generates a source with one lookup function
#   std::string_view <symbol>(std::string_view relative_path)
# returning the file's bytes (empty view when unknown), plus
#   const std::vector<std::string_view>& <symbol>_names().
function(tv_embed target)
  cmake_parse_arguments(E "" "NAME;BASE" "FILES" ${ARGN})
  if(NOT E_BASE)
    set(E_BASE ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${E_NAME}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNAME=${E_NAME} -DBASE=${E_BASE}
            "-DFILES=${E_FILES}" -P ${PROJECT_SOURCE_DIR}/cmake/EmbedGen.cmake
    DEPENDS ${E_FILES} ${PROJECT_SOURCE_DIR}/cmake/EmbedGen.cmake
    COMMENT "Embedding ${E_NAME}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
