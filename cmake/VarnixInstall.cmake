# Per-user installs by default, packager-friendly ones on request: with no prefix given, files go
# where a user's own programs look (~/.vst for the plug-in, ~/.local/bin for the tool), so that
# cmake --install needs no root; with a prefix, given when configuring (CMAKE_INSTALL_PREFIX) or
# when installing (cmake --install --prefix), they go below it. The choice is made at install time
# so both ways of giving a prefix work, and DESTDIR is honoured as usual.
#
# The install script cannot tell CMake's own default from the same path given with --prefix (both
# are /usr/local by then), so a tree configured without a prefix gets a default of its own that no
# one would give: any other value, /usr/local included, is a prefix the user asked for. Every
# install rule of the project goes through varnix_install, which is what reads that value.
set(VARNIX_PER_USER_PREFIX "/varnix-per-user-install")
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT
   OR (DEFINED VARNIX_UNSET_PREFIX AND CMAKE_INSTALL_PREFIX STREQUAL VARNIX_UNSET_PREFIX))
  # (VARNIX_UNSET_PREFIX: the remembered default of trees configured before this value existed.)
  set(CMAKE_INSTALL_PREFIX "${VARNIX_PER_USER_PREFIX}"
      CACHE PATH "Install prefix; ${VARNIX_PER_USER_PREFIX} installs per user (~/.vst, ~/.local/bin)"
      FORCE)
endif()
unset(VARNIX_UNSET_PREFIX CACHE)

# varnix_install(<target> <MODULE|EXECUTABLE> <folder below HOME> <folder below the prefix>)
function(varnix_install target type home_dir prefix_dir)
  install(CODE "
    if(\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${VARNIX_PER_USER_PREFIX}\")
      set(varnix_dir \"\$ENV{HOME}/${home_dir}\")
    else()
      string(REGEX REPLACE \"/+$\" \"\" varnix_prefix \"\${CMAKE_INSTALL_PREFIX}\")
      set(varnix_dir \"\${varnix_prefix}/${prefix_dir}\")
    endif()
    file(INSTALL DESTINATION \"\${varnix_dir}\" TYPE ${type} FILES \"$<TARGET_FILE:${target}>\")
  ")
endfunction()

# varnix_install_bundle(<module target> <bundle folder> <folder below HOME> <folder below the prefix>
#                       <data files...>): the module and the data files together in the bundle folder.
function(varnix_install_bundle target bundle home_dir prefix_dir)
  set(data_files "")
  foreach(file ${ARGN})
    string(APPEND data_files " \"${file}\"")
  endforeach()
  install(CODE "
    if(\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${VARNIX_UNSET_PREFIX}\")
      set(varnix_dir \"\$ENV{HOME}/${home_dir}/${bundle}\")
    else()
      set(varnix_dir \"\${CMAKE_INSTALL_PREFIX}/${prefix_dir}/${bundle}\")
    endif()
    file(INSTALL DESTINATION \"\${varnix_dir}\" TYPE MODULE FILES \"$<TARGET_FILE:${target}>\")
    file(INSTALL DESTINATION \"\${varnix_dir}\" TYPE FILE FILES${data_files})
  ")
endfunction()
