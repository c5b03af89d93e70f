# Embedded assets: the art generator draws the pictures from source, then the
# embedder turns them and the font into C++ arrays reached by name
# (src/render/assets.hpp). Included by the top-level CMakeLists.txt.

add_executable(kriddle_artgen tools/artgen.cpp src/platform/canvas.cpp src/platform/canvas_common.cpp
  src/platform/gfx.cpp)
target_include_directories(kriddle_artgen PRIVATE src)
target_link_libraries(kriddle_artgen PRIVATE PkgConfig::CAIRO)

add_executable(kriddle_embed tools/embed.cpp)

set(KRIDDLE_ART_DIR ${CMAKE_BINARY_DIR}/art)
set(KRIDDLE_ART_NAMES ImageBgee ImageLogin ImageTitle Minimap ImageBoost ImageFlip ImageNext
    ButtonOnline ButtonOffline BtnChangeSkin ButtonSetting ButtonRate ButtonRank
    ImageGui1 ImageGui2 ImageGui3 ImageGui4)
foreach(i RANGE 0 25)
  list(APPEND KRIDDLE_ART_NAMES kmc_ts${i})
endforeach()

set(KRIDDLE_ART_FILES "")
set(KRIDDLE_EMBED_ARGS Arial ${CMAKE_SOURCE_DIR}/assets/LiberationSans-Regular.ttf)
foreach(n IN LISTS KRIDDLE_ART_NAMES)
  list(APPEND KRIDDLE_ART_FILES ${KRIDDLE_ART_DIR}/${n}.png)
  list(APPEND KRIDDLE_EMBED_ARGS ${n} ${KRIDDLE_ART_DIR}/${n}.png)
endforeach()

add_custom_command(
  OUTPUT ${KRIDDLE_ART_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KRIDDLE_ART_DIR}
  COMMAND kriddle_artgen ${KRIDDLE_ART_DIR} ${CMAKE_SOURCE_DIR}/assets/LiberationSans-Bold.ttf
  DEPENDS kriddle_artgen ${CMAKE_SOURCE_DIR}/assets/LiberationSans-Bold.ttf
  COMMENT "Drawing the embedded pictures"
  VERBATIM)

set(KRIDDLE_EMBEDDED_SRC ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
# The window's icon: the application icon's 64-pixel picture (drawn by
# kriddle_icongen, see the installation rules in CMakeLists.txt).
set(KRIDDLE_WINDOW_ICON ${CMAKE_BINARY_DIR}/icons/kriddle-64.png)
list(APPEND KRIDDLE_EMBED_ARGS AppIcon ${KRIDDLE_WINDOW_ICON})

add_custom_command(
  OUTPUT ${KRIDDLE_EMBEDDED_SRC}
  COMMAND kriddle_embed ${KRIDDLE_EMBEDDED_SRC} ${KRIDDLE_EMBED_ARGS}
  DEPENDS kriddle_embed ${KRIDDLE_ART_FILES} ${KRIDDLE_WINDOW_ICON} ${CMAKE_SOURCE_DIR}/assets/LiberationSans-Regular.ttf
  COMMENT "Embedding the pictures and the font"
  VERBATIM)
