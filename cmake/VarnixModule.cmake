# varnix_plugin_module(<target> [EXPORTS_MAP <file>] [EXPORTS_DEF <file>]): what every plug-in
# module of the project is, whatever its format. It lives inside someone else's process, so it
# exports only its format's entry names (a version script on ELF, a .def file on Windows), hides
# everything else, and in a plain build carries its own C++ runtime and leaves no symbol
# unresolved: it needs nothing beyond the system's C library and cannot clash with the host's own
# C++ runtime. On Windows everything is linked in, the thread library included: a DLL that needs
# libwinpthread-1.dll or libstdc++-6.dll fails to load on a machine that has neither.
function(varnix_plugin_module target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXPORTS_MAP;EXPORTS_DEF" "")
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    if(arg_EXPORTS_DEF)
      target_sources(${target} PRIVATE ${arg_EXPORTS_DEF})
    endif()
    target_link_options(${target} PRIVATE -static)
  elseif(arg_EXPORTS_MAP)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_EXPORTS_MAP})
    target_link_options(${target} PRIVATE -Wl,--version-script=${arg_EXPORTS_MAP})
  endif()
  if(VARNIX_STATIC_RUNTIME)
    # The sanitizer runtimes are provided by the host executable, so only a plain build can insist.
    target_link_options(${target} PRIVATE -Wl,--no-undefined -static-libstdc++ -static-libgcc)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/effect/static_runtime.cpp)
  endif()
endfunction()
