# Where `cmake --install` puts the plug-in, the LV2 bundle, the CLAP plug-in and the tool, for each way of giving (or not giving) a
# prefix: configured with CMake's default or with an explicit prefix, installed with or without
# --prefix. Every install goes below DESTDIR in a temporary folder, with HOME pointing into it.
# Run as: cmake -DVARNIX_SOURCE_DIR=<source tree> -DWORK_DIR=<empty folder> -P install_layout_test.cmake

set(failures 0)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(ENV{HOME} ${WORK_DIR}/home)

function(configure_layout name)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK_DIR}/${name}
                          -DVARNIX_SOURCE_DIR=${VARNIX_SOURCE_DIR} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring ${name} failed: ${errors}")
  endif()
endfunction()

# check(<build> <expected folder of the plug-in> <of the tool> [install arguments...]); the LV2
# bundle and the CLAP plug-in go beside the plug-in's folder: ~/.lv2 and ~/.clap beside ~/.vst,
# PREFIX/lib/lv2 and PREFIX/lib/clap beside PREFIX/lib/vst.
function(check build plugin_dir tool_dir)
  string(REGEX REPLACE "vst$" "lv2" lv2_dir ${plugin_dir})
  string(REGEX REPLACE "vst$" "clap" clap_dir ${plugin_dir})
  set(destdir ${WORK_DIR}/destdir)
  file(REMOVE_RECURSE ${destdir})
  set(ENV{DESTDIR} ${destdir})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${WORK_DIR}/${build} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  file(GLOB_RECURSE installed RELATIVE ${destdir} ${destdir}/*)
  list(SORT installed)
  set(expected ${plugin_dir}/Varnix.so ${tool_dir}/varnix ${lv2_dir}/Varnix.lv2/Varnix.so
               ${lv2_dir}/Varnix.lv2/manifest.ttl ${lv2_dir}/Varnix.lv2/varnix.ttl
               ${clap_dir}/Varnix.clap)
  list(TRANSFORM expected REPLACE "^/" "")
  list(SORT expected)
  if(NOT status EQUAL 0 OR NOT installed STREQUAL expected)
    message(SEND_ERROR "configured ${build}, installed with '${ARGN}':\n"
                       "  expected: ${expected}\n  installed: ${installed}\n  ${errors}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

set(home ${WORK_DIR}/home)
configure_layout(default)
check(default ${home}/.vst ${home}/.local/bin)
check(default /usr/local/lib/vst /usr/local/bin --prefix /usr/local)
check(default /usr/local/lib/vst /usr/local/bin --prefix /usr/local/)
check(default /usr/lib/vst /usr/bin --prefix /usr)
check(default /opt/x/lib/vst /opt/x/bin --prefix /opt/x)

configure_layout(explicit -DCMAKE_INSTALL_PREFIX=/usr/local)
check(explicit /usr/local/lib/vst /usr/local/bin)
check(explicit /opt/x/lib/vst /opt/x/bin --prefix /opt/x)

# A later configure of the same tree with a prefix replaces the per-user default.
configure_layout(default -DCMAKE_INSTALL_PREFIX=/opt/y)
check(default /opt/y/lib/vst /opt/y/bin)

if(failures EQUAL 0)
  file(REMOVE_RECURSE ${WORK_DIR})
endif()
