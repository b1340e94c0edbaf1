# Debian packages, made with `cpack -G DEB` in a build folder:
#   korvel         the tool, its man page, bash completion and README
#   libkorvel-dev  the static library, its headers and its CMake package
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VENDOR "korvel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "korvel developers" CACHE STRING "The Maintainer field of the Debian packages")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)

# One package per group: each holds its component and the component of its
# Debian-only files (the compressed man page, the copyright file); the plain
# install's man page and LICENSE stay out.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool tool-deb dev dev-deb)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENT_TOOL_GROUP tool)
set(CPACK_COMPONENT_TOOL-DEB_GROUP tool)
set(CPACK_COMPONENT_DEV_GROUP dev)
set(CPACK_COMPONENT_DEV-DEB_GROUP dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME korvel)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION science)
# Each description: the summary line, then the long description.
set(CPACK_DEBIAN_TOOL_DESCRIPTION
  "moving averages over series of ESRI ASCII grid maps
korvel reads a numbered series of raster maps stored as ESRI ASCII grid
files and computes, for every cell, a running statistic (mean, sum, min,
max, range, count, median, variance or standard deviation) over each window
of consecutive maps, writing each result as a grid file. It reads the grid
variants that GDAL and other writers produce, runs on all cores, and its
output, messages and exit status are exact, for use from scripts.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkorvel-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "C++ library of regular grid maps from korvel (development files)
The korvel library: grid maps and their axes, the ESRI ASCII grid reader
and writer, and whole-map operations (series statistics, arithmetic,
resampling, sub-grids, sampling, trend gradients). This package holds the
static library, its headers under korvel/ and the CMake package:
find_package(korvel) gives the target korvel::korvellib.")
# The static library links ISA-L, which the CMake package finds through
# pkg-config.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libisal-dev, pkg-config")

# The tool's run-time dependencies come from dpkg-shlibdeps (dpkg-dev) where
# it is there; otherwise they are those of a build with Debian 12's GCC.
find_program(KORVEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(KORVEL_DPKG_SHLIBDEPS)
if(KORVEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_TOOL_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.3.1), libisal2 (>= 2.30), libstdc++6 (>= 12)")
endif()

include(CPack)
