# The embedded asset table: every file under a page folder packed into a generated source at
# build time, as a library that defines quorvane::embedded_assets(). The program embeds ui/;
# tests may embed a page folder of their own into a test-only program.
add_executable(qv_embed_assets ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cpp)
target_link_libraries(qv_embed_assets PRIVATE ZLIB::ZLIB)

function(quorvane_embed_assets target folder)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*)
  list(FILTER files EXCLUDE REGEX "(^|/)\\.")
  list(SORT files)
  list(TRANSFORM files PREPEND ${folder}/ OUTPUT_VARIABLE paths)
  set(generated ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND qv_embed_assets ${generated} ${folder} ${files}
    DEPENDS qv_embed_assets ${paths}
    COMMENT "Embedding the page's assets from ${folder}"
    VERBATIM)
  add_library(${target} STATIC ${generated})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()

quorvane_embed_assets(qv_embedded_assets ${CMAKE_SOURCE_DIR}/ui)
