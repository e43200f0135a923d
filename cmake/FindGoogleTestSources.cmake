# Finds the sources of GoogleTest, for a build whose compiler cannot link the
# system's GoogleTest libraries (emscripten builds it from them). Debian's
# googletest package keeps them in /usr/src/googletest; GoogleTestSources_ROOT
# or the environment's GOOGLETEST_SOURCES names another place.
#
#   GoogleTestSources_FOUND  the sources are there
#   GoogleTestSources_DIR    the folder of their CMakeLists.txt (add_subdirectory)

# A cross build searches its own root first, not the host's: the sources are
# the host's files.
find_path(GoogleTestSources_DIR
  NAMES googletest/include/gtest/gtest.h
  HINTS ${GoogleTestSources_ROOT} ENV GOOGLETEST_SOURCES
  PATHS /usr/src/googletest
  NO_CMAKE_FIND_ROOT_PATH)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(GoogleTestSources REQUIRED_VARS GoogleTestSources_DIR)
mark_as_advanced(GoogleTestSources_DIR)
