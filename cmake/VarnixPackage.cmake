# What users install: `cpack` in a build tree (or `cmake --build BUILD --target package`) makes
#   Linux:   varnix_VERSION_ARCH.deb, from the tree's own install rules below /usr: the VST plug-in
#            in /usr/lib/vst, the LV2 bundle in /usr/lib/lv2, the CLAP plug-in in /usr/lib/clap,
#            the tool in /usr/bin with its man page, and the copyright file;
#   Windows: Varnix-VERSION-windows-x64.zip, Varnix.dll and Varnix.clap beside a text on where
#            hosts look for them.
set(CPACK_PACKAGE_NAME varnix)
set(CPACK_PACKAGE_VENDOR tolvenmark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "six-band stereo equaliser plug-in (VST 2.4, LV2, CLAP)")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME Varnix-${PROJECT_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
                 ${PROJECT_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/README.txt DESTINATION .)
  include(CPack)
  return()
endif()

# The package's own files beside the installed programs: the man page and the changelog,
# compressed as Debian's policy wants them, and the copyright file. They belong to the package
# only: cmake --install leaves them out. The man page is what the built tool prints
# (`varnix help --man`), made from the definitions its --help shows.
set(varnix_packaging ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${varnix_packaging}/changelog @ONLY)
set(varnix_package_sources changelog)
if(VARNIX_BUILD_TOOL)
  add_custom_command(OUTPUT ${varnix_packaging}/varnix.1
                     COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:varnix>
                             -DOUTPUT=${varnix_packaging}/varnix.1
                             -P ${PROJECT_SOURCE_DIR}/cmake/VarnixManPage.cmake
                     DEPENDS varnix ${PROJECT_SOURCE_DIR}/cmake/VarnixManPage.cmake
                     COMMENT "Writing the man page from varnix help --man")
  list(APPEND varnix_package_sources varnix.1)
endif()
set(varnix_compressed "")
foreach(file IN LISTS varnix_package_sources)
  add_custom_command(OUTPUT ${varnix_packaging}/${file}.gz
                     COMMAND gzip -9nkf ${varnix_packaging}/${file}
                     DEPENDS ${varnix_packaging}/${file}
                     COMMENT "Compressing packaging/${file}")
  list(APPEND varnix_compressed ${varnix_packaging}/${file}.gz)
endforeach()
add_custom_target(varnix_package_files ALL DEPENDS ${varnix_compressed})
if(VARNIX_BUILD_TOOL)
  install(FILES ${varnix_packaging}/varnix.1.gz DESTINATION share/man/man1
          COMPONENT package_files EXCLUDE_FROM_ALL)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${varnix_packaging}/changelog.gz
        DESTINATION share/doc/varnix COMPONENT package_files EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "tolvenmark <varnix@tolvenmark.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION
    "Varnix splits a stereo signal into six complementary bands (High, HMid,\n"
    "Mid, LMid, Bass, Sub) with five cascaded low-pass stages, scales each by\n"
    "its gain and sums them, in 32-bit float and 64-bit double precision. The\n"
    "same signal path is built as a VST 2.4 effect, an LV2 plug-in and a CLAP\n"
    "plug-in.")
if(VARNIX_BUILD_TOOL)
  list(APPEND CPACK_PACKAGE_DESCRIPTION
       "\nThe varnix command-line tool renders sound files through any VST 2.4\n"
       "effect and measures and plots its response.")
endif()
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
if(VARNIX_BUILD_TOOL)
  # The tool's libraries (libsndfile, fftw, the C++ runtime) as dpkg-shlibdeps reads them from the
  # built files; plots need gnuplot, which the tool runs only when asked for one.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox | gnuplot")
else()
  # The plug-ins alone need only the C library, in the newest version their symbols name; that is
  # read from the built files when cpack makes the package (a cross build's dpkg-shlibdeps has no
  # record of the target's C library).
  set(varnix_plugin_files "$<TARGET_FILE:Varnix>")
  if(TARGET varnix_lv2)
    string(APPEND varnix_plugin_files " $<TARGET_FILE:varnix_lv2>")
  endif()
  if(TARGET varnix_clap)
    string(APPEND varnix_plugin_files " $<TARGET_FILE:varnix_clap>")
  endif()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/VarnixPackageDepends.cmake CONTENT "\
execute_process(COMMAND ${CMAKE_OBJDUMP} -T ${varnix_plugin_files}
                OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL \"GLIBC_[0-9]+\\\\.[0-9]+\" versions \"\${symbols}\")
list(TRANSFORM versions REPLACE \"GLIBC_\" \"\")
list(REMOVE_DUPLICATES versions)
list(SORT versions COMPARE NATURAL ORDER DESCENDING)
list(GET versions 0 newest)
set(CPACK_DEBIAN_PACKAGE_DEPENDS \"libc6 (>= \${newest})\")
")
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/VarnixPackageDepends.cmake)
endif()
# Everything the install rules put in place, plus the package's own files.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};Varnix;ALL;/"
    "${PROJECT_BINARY_DIR};Varnix;package_files;/")
include(CPack)
