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
