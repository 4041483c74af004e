# The embedded asset table: every file under ui/ packed into a generated source at build time,
# as the library qv_embedded_assets (the table behind quorvane::embedded_assets()).
add_executable(qv_embed_assets ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cpp)
target_link_libraries(qv_embed_assets PRIVATE ZLIB::ZLIB)

set(QUORVANE_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
file(GLOB_RECURSE QUORVANE_UI_FILES CONFIGURE_DEPENDS RELATIVE ${QUORVANE_UI_DIR} ${QUORVANE_UI_DIR}/*)
list(FILTER QUORVANE_UI_FILES EXCLUDE REGEX "(^|/)\\.")
list(SORT QUORVANE_UI_FILES)
list(TRANSFORM QUORVANE_UI_FILES PREPEND ${QUORVANE_UI_DIR}/ OUTPUT_VARIABLE QUORVANE_UI_PATHS)

set(QUORVANE_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${QUORVANE_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND qv_embed_assets ${QUORVANE_ASSETS_CPP} ${QUORVANE_UI_DIR} ${QUORVANE_UI_FILES}
  DEPENDS qv_embed_assets ${QUORVANE_UI_PATHS}
  COMMENT "Embedding the page's assets"
  VERBATIM)

add_library(qv_embedded_assets STATIC ${QUORVANE_ASSETS_CPP})
target_include_directories(qv_embedded_assets PUBLIC ${CMAKE_SOURCE_DIR}/src)
