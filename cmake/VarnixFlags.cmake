# Compile settings shared by every Varnix target, carried by interface targets rather than global
# flags. The signal path must give the same bits in every build: no contraction into fused
# multiply-add and no fast-math, whatever the compiler's defaults.
add_library(varnix_flags INTERFACE)
target_compile_options(varnix_flags INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                              -ffp-contract=off -fno-fast-math)
if(VARNIX_WERROR)
  target_compile_options(varnix_flags INTERFACE -Werror)
endif()
if(VARNIX_SANITIZE)
  target_compile_options(varnix_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=all)
  target_link_options(varnix_flags INTERFACE -fsanitize=address,undefined)
endif()

# ThreadSanitizer, for the tests that drive one instance from several threads. It cannot share a
# process with AddressSanitizer, so it is a build of its own.
option(VARNIX_TSAN "Build everything with ThreadSanitizer" OFF)
if(VARNIX_TSAN AND VARNIX_SANITIZE)
  message(FATAL_ERROR "VARNIX_TSAN and VARNIX_SANITIZE exclude each other: use two build trees")
endif()
if(VARNIX_TSAN)
  target_compile_options(varnix_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(varnix_flags INTERFACE -fsanitize=thread)
endif()

# The libFuzzer target of the host boundary (fuzz/), clang only. Everything it links is compiled
# with the fuzzer's coverage and with AddressSanitizer and UndefinedBehaviorSanitizer; only the
# fuzzer executable links libFuzzer's driver.
option(VARNIX_FUZZ "Build the libFuzzer target (clang only)" OFF)
if(VARNIX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VARNIX_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # clang's -Wconversion also covers changes of sign, which g++'s does not in C++: same set.
  target_compile_options(varnix_flags INTERFACE -Wno-sign-conversion)
  target_compile_options(varnix_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(varnix_flags INTERFACE -fsanitize=address,undefined)
endif()

# A plain build links the C++ runtime into the plug-in; an instrumented one takes the shared runtime
# that comes with its sanitizers from the executable that loads it.
if(VARNIX_SANITIZE OR VARNIX_TSAN OR VARNIX_FUZZ)
  set(VARNIX_STATIC_RUNTIME OFF)
else()
  set(VARNIX_STATIC_RUNTIME ON)
endif()
