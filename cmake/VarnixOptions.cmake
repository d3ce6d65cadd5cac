# Every switch of the build, in one place. Everything else reads these values; nothing below
# declares an option of its own.

option(VARNIX_BUILD_TESTS "Build the test suite" ON)
# The tool and the benchmarks are built for the build machine only: they link libraries that its
# packages hold for itself alone (libsndfile and fftw for the tool, Google Benchmark for the
# benchmarks), and the tool's tests drive its own third-party plug-ins. A cross build (cmake/
# toolchains/) makes the plug-ins and their suites and leaves both out; asked for them, it warns
# and leaves them out all the same, so that the README's cross commands work with the switches or
# without them.
if(CMAKE_CROSSCOMPILING)
  set(varnix_native_parts_default OFF)
else()
  set(varnix_native_parts_default ON)
endif()
option(VARNIX_BUILD_TOOL "Build the varnix command-line tool (native builds only)"
       ${varnix_native_parts_default})
option(VARNIX_BUILD_BENCH "Build the benchmarks (native builds only)" ${varnix_native_parts_default})
if(CMAKE_CROSSCOMPILING)
  foreach(part TOOL BENCH)
    if(VARNIX_BUILD_${part})
      message(WARNING "VARNIX_BUILD_${part}=ON is not honoured in a cross build: it needs "
                      "libraries built for ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR}, which "
                      "this build does not look for; it is turned off (the native build makes it)")
      set_property(CACHE VARNIX_BUILD_${part} PROPERTY VALUE OFF)
      set(VARNIX_BUILD_${part} OFF)
    endif()
  endforeach()
  message(STATUS "Cross build for ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR}: the varnix tool "
                 "and the benchmarks are left out (VARNIX_BUILD_TOOL and VARNIX_BUILD_BENCH are "
                 "OFF), as they need libsndfile, fftw and Google Benchmark built for the target; "
                 "the native build (cmake -S . -B build) makes them with the build machine's own")
endif()
# LV2 is the Linux hosts' format: a Windows build makes the VST plug-in alone unless asked.
if(WIN32)
  option(VARNIX_BUILD_LV2 "Build the LV2 plug-in (lv2/)" OFF)
else()
  option(VARNIX_BUILD_LV2 "Build the LV2 plug-in (lv2/)" ON)
endif()

# The VST 3 bundle, on Linux (its binary's folder named by the processor) and Windows x86-64.
option(VARNIX_BUILD_VST3 "Build the VST 3 plug-in (vst3/)" ON)
# CLAP is every platform's: built by default wherever the VST plug-in is.
option(VARNIX_BUILD_CLAP "Build the CLAP plug-in (clap/)" ON)

# Warnings are errors in continuous integration, which runs with CI=true in its environment; a
# packager's newer compiler may warn about what this one does not, so elsewhere they stay warnings.
if("$ENV{CI}")
  set(varnix_werror_default ON)
else()
  set(varnix_werror_default OFF)
endif()
option(VARNIX_WERROR "Treat compiler warnings as errors (default: on where CI is set)"
       ${varnix_werror_default})

# Instrumented builds, each in a build tree of its own (see .ci/run).
option(VARNIX_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# ThreadSanitizer, for the tests that drive one instance from several threads. It cannot share a
# process with AddressSanitizer.
option(VARNIX_TSAN "Build everything with ThreadSanitizer" OFF)
# The libFuzzer target of the host boundary (fuzz/), clang only.
option(VARNIX_FUZZ "Build the libFuzzer target (clang only)" OFF)
if(VARNIX_TSAN AND VARNIX_SANITIZE)
  message(FATAL_ERROR "VARNIX_TSAN and VARNIX_SANITIZE exclude each other: use two build trees")
endif()
if(VARNIX_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VARNIX_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

# On x86-64 a second kernel for AVX2, chosen at run time where the processor has AVX2; switched
# off, or on another processor, the baseline kernel runs everywhere. VARNIX_WITH_AVX2_KERNEL says
# whether this build has it: the kernel list of dsp/CMakeLists.txt takes it as the kernel's
# condition, and the checks of tests/build/ follow that list.
option(VARNIX_AVX2_KERNEL "On x86-64, add the AVX2 kernel, used where the processor has AVX2" ON)
if(VARNIX_AVX2_KERNEL AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(VARNIX_WITH_AVX2_KERNEL ON)
else()
  set(VARNIX_WITH_AVX2_KERNEL OFF)
endif()

# On x86-64 a kernel for AVX-512F beside it, chosen at run time where the processor has AVX-512F
# and the operating system saves its registers. VARNIX_WITH_AVX512_KERNEL says whether this build
# has it, as VARNIX_WITH_AVX2_KERNEL does for the AVX2 kernel.
option(VARNIX_AVX512_KERNEL
       "On x86-64, add the AVX-512 kernel, used where the processor and the system support it" ON)
if(VARNIX_AVX512_KERNEL AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(VARNIX_WITH_AVX512_KERNEL ON)
else()
  set(VARNIX_WITH_AVX512_KERNEL OFF)
endif()

# A plain build links the C++ runtime into the plug-in; an instrumented one takes the shared runtime
# that comes with its sanitizers from the executable that loads it.
if(VARNIX_SANITIZE OR VARNIX_TSAN OR VARNIX_FUZZ)
  set(VARNIX_STATIC_RUNTIME OFF)
else()
  set(VARNIX_STATIC_RUNTIME ON)
endif()
