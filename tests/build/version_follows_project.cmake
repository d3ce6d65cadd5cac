# The project's version is written once, in project(): a tree configured with another version gives
# it to the VST 2.4 plug-in's vendor version, the LV2 description and the packages. Configures and
# builds a scratch tree of the plug-ins with the version 1.2.3 put in place of the project's right
# after project() (CMake's CMAKE_PROJECT_<name>_INCLUDE), then reads each place. Run as
#   cmake -DVARNIX_SOURCE_DIR=<root> -DWORK_DIR=<scratch> -DTOOL=<varnix> -P version_follows_project.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/other_version.cmake "
set(PROJECT_VERSION 1.2.3)
set(PROJECT_VERSION_MAJOR 1)
set(PROJECT_VERSION_MINOR 2)
set(PROJECT_VERSION_PATCH 3)
")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${VARNIX_SOURCE_DIR} -B ${WORK_DIR}/tree -DCMAKE_BUILD_TYPE=Release
          -DCMAKE_PROJECT_Varnix_INCLUDE=${WORK_DIR}/other_version.cmake -DVARNIX_BUILD_TESTS=OFF
          -DVARNIX_BUILD_TOOL=OFF -DVARNIX_BUILD_BENCH=OFF
  RESULT_VARIABLE configured OUTPUT_QUIET)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the scratch tree did not configure")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/tree --target Varnix -j 4
                RESULT_VARIABLE built OUTPUT_QUIET)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the scratch tree's plug-in did not build")
endif()

set(problems "")
execute_process(COMMAND ${TOOL} info --plugin ${WORK_DIR}/tree/vst2/Varnix.so
                OUTPUT_VARIABLE info RESULT_VARIABLE info_result)
if(NOT info_result EQUAL 0 OR NOT info MATCHES "Vendor version: 1203\n")
  string(APPEND problems "the VST 2.4 plug-in's vendor version is not 1203:\n${info}\n")
endif()
set(turtle_file ${WORK_DIR}/tree/lib/lv2/Varnix.lv2/varnix.ttl)
if(EXISTS ${turtle_file})
  file(READ ${turtle_file} turtle)
  if(NOT turtle MATCHES "lv2:minorVersion 2 ;" OR NOT turtle MATCHES "lv2:microVersion 3 ;")
    string(APPEND problems "the LV2 description does not say minor version 2, micro version 3\n")
  endif()
endif()
file(READ ${WORK_DIR}/tree/CPackConfig.cmake packaging)
if(NOT packaging MATCHES "set\\(CPACK_PACKAGE_VERSION \"1.2.3\"\\)")
  string(APPEND problems "the packages are not version 1.2.3\n")
endif()
if(NOT problems STREQUAL "")
  message(FATAL_ERROR "${problems}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
