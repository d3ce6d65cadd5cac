# Installs the LV2 bundle with the install rules of the build tree, as cmake --install does, into a
# fresh folder, and checks that the bundle holds what it should. The tree's install manifest is
# not touched: only the LV2 folder's install script runs.
#   cmake -DPREFIX=<folder> -DINSTALL_SCRIPT=<build>/lv2/cmake_install.cmake -P install_bundle.cmake
file(REMOVE_RECURSE "${PREFIX}")
set(CMAKE_INSTALL_PREFIX "${PREFIX}")
include("${INSTALL_SCRIPT}")
file(GLOB installed RELATIVE "${PREFIX}/lib/lv2/Varnix.lv2" "${PREFIX}/lib/lv2/Varnix.lv2/*")
list(SORT installed)
if(NOT installed STREQUAL "Varnix.so;manifest.ttl;presets.ttl;varnix.ttl")
  message(FATAL_ERROR "${PREFIX}/lib/lv2/Varnix.lv2 holds: ${installed}")
endif()
