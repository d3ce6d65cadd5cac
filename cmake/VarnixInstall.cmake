# Per-user installs by default, packager-friendly ones on request: with no prefix given, files go
# where a user's own programs look (~/.vst for the plug-in, ~/.local/bin for the tool), so that
# cmake --install needs no root; with a prefix, given when configuring (CMAKE_INSTALL_PREFIX) or
# when installing (cmake --install --prefix), they go below it. The choice is made at install time
# so both ways of giving a prefix work, and DESTDIR is honoured as usual.

# CMake says whether the prefix is its default only on the first configure, so that is remembered.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(VARNIX_UNSET_PREFIX "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL "The default install prefix")
elseif(NOT DEFINED VARNIX_UNSET_PREFIX)
  set(VARNIX_UNSET_PREFIX "" CACHE INTERNAL "The default install prefix")
endif()

# varnix_install(<target> <MODULE|EXECUTABLE> <folder below HOME> <folder below the prefix>)
function(varnix_install target type home_dir prefix_dir)
  install(CODE "
    if(\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${VARNIX_UNSET_PREFIX}\")
      set(varnix_dir \"\$ENV{HOME}/${home_dir}\")
    else()
      set(varnix_dir \"\${CMAKE_INSTALL_PREFIX}/${prefix_dir}\")
    endif()
    file(INSTALL DESTINATION \"\${varnix_dir}\" TYPE ${type} FILES \"$<TARGET_FILE:${target}>\")
  ")
endfunction()
