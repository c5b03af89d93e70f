# The game's sources, one list for both builds: the desktop's kriddle_core
# (CMakeLists.txt) and the browser's (web/CMakeLists.txt). Set KRIDDLE_SRC
# to the src/ folder before including this.
#
#   KRIDDLE_GAME_SRC             everything above the platform
#   KRIDDLE_SHARED_PLATFORM_SRC  what every platform build takes from
#                                src/platform/ and src/app/: the display list,
#                                the frame all platforms share, the canvas's
#                                portable half, the desktop's shell services,
#                                the options of a run
file(GLOB_RECURSE KRIDDLE_GAME_SRC CONFIGURE_DEPENDS
  ${KRIDDLE_SRC}/core/*.cpp ${KRIDDLE_SRC}/world/*.cpp ${KRIDDLE_SRC}/offline/*.cpp ${KRIDDLE_SRC}/net/*.cpp
  ${KRIDDLE_SRC}/render/*.cpp ${KRIDDLE_SRC}/input/*.cpp ${KRIDDLE_SRC}/screens/*.cpp ${KRIDDLE_SRC}/audio/*.cpp
  ${KRIDDLE_SRC}/protocol/*.cpp ${KRIDDLE_SRC}/rules/*.cpp)
file(GLOB KRIDDLE_SHARED_PLATFORM_SRC CONFIGURE_DEPENDS ${KRIDDLE_SRC}/platform/desktop_*.cpp)
list(APPEND KRIDDLE_SHARED_PLATFORM_SRC
  ${KRIDDLE_SRC}/platform/gfx.cpp ${KRIDDLE_SRC}/platform/platform_base.cpp ${KRIDDLE_SRC}/platform/canvas_common.cpp
  ${KRIDDLE_SRC}/app/options.cpp)
