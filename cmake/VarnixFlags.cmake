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

if(VARNIX_TSAN)
  target_compile_options(varnix_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(varnix_flags INTERFACE -fsanitize=thread)
endif()

# The fuzzer build: everything it links is compiled with the fuzzer's coverage and with
# AddressSanitizer and UndefinedBehaviorSanitizer; only the fuzzer executable links libFuzzer's
# driver.
if(VARNIX_FUZZ)
  # clang's -Wconversion also covers changes of sign, which g++'s does not in C++: same set.
  target_compile_options(varnix_flags INTERFACE -Wno-sign-conversion)
  target_compile_options(varnix_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(varnix_flags INTERFACE -fsanitize=address,undefined)
endif()
