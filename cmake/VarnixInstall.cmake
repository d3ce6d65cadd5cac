# Per-user installs by default, packager-friendly ones on request: with no prefix given, files go
# where a user's own programs look (~/.vst for the plug-in, ~/.lv2 for the LV2 bundle, ~/.clap for
# the CLAP plug-in, ~/.local/bin for the tool), so that cmake --install needs no root; with a prefix, given when configuring
# (CMAKE_INSTALL_PREFIX) or when installing (cmake --install --prefix), they go below it. The
# choice is made at install time so both ways of giving a prefix work, and DESTDIR is honoured as
# usual.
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
      CACHE PATH
      "Install prefix; ${VARNIX_PER_USER_PREFIX} installs per user (~/.vst, ~/.lv2, ~/.clap, ~/.local/bin)"
      FORCE)
endif()
unset(VARNIX_UNSET_PREFIX CACHE)

# varnix_install(<target> <MODULE|EXECUTABLE> <folder below HOME> <folder below the prefix>
#                [FILES <data files...>]): the target's file, and any data files beside it (the
#                rest of an LV2 bundle, say).
function(varnix_install target type home_dir prefix_dir)
  cmake_parse_arguments(PARSE_ARGV 4 arg "" "" "FILES")
  set(install_data "")
  if(arg_FILES)
    set(install_data "file(INSTALL DESTINATION \"\${varnix_dir}\" TYPE FILE FILES")
    foreach(file IN LISTS arg_FILES)
      string(APPEND install_data " \"${file}\"")
    endforeach()
    string(APPEND install_data ")")
  endif()
  # cmake --install --strip and cpack strip what they install; a library keeps its dynamic symbols.
  if(type STREQUAL "MODULE")
    set(strip_option --strip-unneeded)
  else()
    set(strip_option "")
  endif()
  install(CODE "
    if(\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${VARNIX_PER_USER_PREFIX}\")
      set(varnix_dir \"\$ENV{HOME}/${home_dir}\")
    else()
      string(REGEX REPLACE \"/+$\" \"\" varnix_prefix \"\${CMAKE_INSTALL_PREFIX}\")
      set(varnix_dir \"\${varnix_prefix}/${prefix_dir}\")
    endif()
    file(INSTALL DESTINATION \"\${varnix_dir}\" TYPE ${type} FILES \"$<TARGET_FILE:${target}>\")
    if(CMAKE_INSTALL_DO_STRIP AND NOT \"${CMAKE_STRIP}\" STREQUAL \"\")
      execute_process(COMMAND \"${CMAKE_STRIP}\" ${strip_option}
                              \"\$ENV{DESTDIR}\${varnix_dir}/$<TARGET_FILE_NAME:${target}>\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
    ${install_data}
  ")
endfunction()
