# Which folder's code may include which: the layering of the tree, checked over every source file.
# The includes are written from the project root ("dsp/equaliser.h"), so the compiler alone cannot
# keep one folder from reaching into another; this check does. Run as
#   cmake -DVARNIX_SOURCE_DIR=<root> -P include_layers_test.cmake
# A folder with sources and no rule here fails the check: say what the new folder may include.

# The folders, and what each one's files may include; the longest matching folder applies.
set(layers abi dsp effect vst2 lv2 clap bench fuzz tests/support tests)
# The command-line host, room by room: a new folder of the tool, or a file at its top, has no rule
# until one is written here.
list(APPEND layers tool/common tool/files tool/audio tool/host tool/render tool/response
                   tool/commands)
set(may_include_abi abi)                              # the formats' binary interfaces: the bottom
set(may_include_dsp dsp)                              # the signal path: plain numbers and arrays
set(may_include_effect effect dsp)                    # what every format shows of the effect
set(may_include_vst2 vst2 effect dsp abi)             # the VST 2.4 boundary over the effect
set(may_include_lv2 lv2 effect dsp)                   # the LV2 boundary over the effect
set(may_include_clap clap effect dsp abi)             # the CLAP boundary over the effect
set(may_include_bench bench dsp effect abi)           # the benchmarks: the core, and through the entries
set(may_include_fuzz fuzz tests/support abi tool)     # in-process entry points, and what the tool reads
set(may_include_tests/support tests/support abi)      # what every suite and the fuzzer share
set(may_include_tests tests dsp effect abi tool)      # never a boundary: a plug-in is reached as a file
# The command-line host hosts any plug-in, so it knows the VST 2.4 interface and nothing of the core.
set(may_include_tool/common tool/common)              # errors, text lists, decimal numbers
set(may_include_tool/files tool/files tool/common)    # outputs that appear whole, cleanup
set(may_include_tool/audio tool/audio tool/files tool/common)  # sound files and signals
set(may_include_tool/host tool/host tool/files tool/common abi)  # finding, loading, setting up
set(may_include_tool/render tool/render tool/host tool/audio tool/files tool/common)
set(may_include_tool/response tool/response tool/render tool/host tool/audio tool/files tool/common)
set(may_include_tool/commands tool abi)               # each command: may use every room of the tool

# Every quoted include is written from the root ("dsp/equaliser.h"), also for a file in the same
# folder, so that what a line names is the same file wherever it is read.
# Every source below the root's folders; left out are hidden folders, build trees (any folder
# holding a CMakeCache.txt), other checkouts placed inside this one (a folder holding .git) and
# links, which may lead anywhere (a Wine prefix links its drive z: to /).
cmake_policy(SET CMP0009 NEW)  # GLOB_RECURSE does not follow links into folders
file(GLOB top_level LIST_DIRECTORIES true RELATIVE ${VARNIX_SOURCE_DIR} ${VARNIX_SOURCE_DIR}/*)
set(sources "")
foreach(entry IN LISTS top_level)
  set(path ${VARNIX_SOURCE_DIR}/${entry})
  if(NOT IS_DIRECTORY ${path} OR IS_SYMLINK ${path} OR entry MATCHES "^\\."
     OR EXISTS ${path}/CMakeCache.txt OR EXISTS ${path}/.git)
    continue()
  endif()
  file(GLOB_RECURSE found RELATIVE ${VARNIX_SOURCE_DIR}
       ${VARNIX_SOURCE_DIR}/${entry}/*.h ${VARNIX_SOURCE_DIR}/${entry}/*.cpp)
  list(APPEND sources ${found})
endforeach()
file(GLOB at_root RELATIVE ${VARNIX_SOURCE_DIR} ${VARNIX_SOURCE_DIR}/*.h ${VARNIX_SOURCE_DIR}/*.cpp)
list(APPEND sources ${at_root})

set(problems "")
foreach(source IN LISTS sources)
  set(layer "")
  foreach(folder IN LISTS layers)
    string(LENGTH "${layer}" current)
    string(LENGTH "${folder}" candidate)
    if(source MATCHES "^${folder}/" AND candidate GREATER current)
      set(layer "${folder}")
    endif()
  endforeach()
  if(layer STREQUAL "")
    string(APPEND problems "${source}: its folder has no rule in include_layers_test.cmake\n")
    continue()
  endif()
  set(allowed ${may_include_${layer}})

  get_filename_component(source_dir ${source} DIRECTORY)
  file(STRINGS ${VARNIX_SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
    get_filename_component(full ${VARNIX_SOURCE_DIR}/${included} ABSOLUTE)
    if(NOT EXISTS ${full})
      if(EXISTS ${VARNIX_SOURCE_DIR}/${source_dir}/${included})
        string(APPEND problems "${source}: \"${included}\" is to be written from the root, as \"${source_dir}/${included}\"\n")
      else()
        string(APPEND problems "${source}: \"${included}\" is not a file of the tree\n")
      endif()
      continue()
    endif()
    file(RELATIVE_PATH resolved ${VARNIX_SOURCE_DIR} ${full})
    set(permitted FALSE)
    foreach(folder IN LISTS allowed)
      if(resolved MATCHES "^${folder}/")
        set(permitted TRUE)
      endif()
    endforeach()
    if(NOT permitted)
      list(JOIN allowed ", " names)
      string(APPEND problems "${source} includes ${resolved}: ${layer}/ may include ${names}\n")
    endif()
  endforeach()
endforeach()

if(NOT problems STREQUAL "")
  message(FATAL_ERROR "Includes across the layers:\n${problems}")
endif()
