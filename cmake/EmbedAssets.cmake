# The embedded asset tables: the files under a folder (all of them, or those FILES names) packed
# into a generated source at build time, as a library that defines one table function,
# quorvane::embedded_assets() unless FUNCTION names another. The program embeds ui/ and the
# window's icons; tests may embed a page folder of their own into a test-only program.
add_executable(qv_embed_assets ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cpp)
target_link_libraries(qv_embed_assets PRIVATE ZLIB::ZLIB)

function(quorvane_embed_assets target folder)
  cmake_parse_arguments(PARSE_ARGV 2 EMBED "" "FUNCTION" "FILES")
  if(NOT EMBED_FUNCTION)
    set(EMBED_FUNCTION embedded_assets)
  endif()
  if(EMBED_FILES)
    set(files ${EMBED_FILES})
  else()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*)
    list(FILTER files EXCLUDE REGEX "(^|/)\\.")
  endif()
  list(SORT files)
  list(TRANSFORM files PREPEND ${folder}/ OUTPUT_VARIABLE paths)
  set(generated ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND qv_embed_assets ${generated} ${EMBED_FUNCTION} ${folder} ${files}
    DEPENDS qv_embed_assets ${paths}
    COMMENT "Embedding the assets of ${folder}"
    VERBATIM)
  add_library(${target} STATIC ${generated})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()

quorvane_embed_assets(qv_embedded_assets ${CMAKE_SOURCE_DIR}/ui)
