# Warnings as errors on the project's own code.
function(vlw7_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
                                           $<$<COMPILE_LANGUAGE:CXX>:-Werror=missing-declarations>)
endfunction()
