# Hardening of the shipped binaries (the library and the simulated core), and
# the flags that make a release build byte-for-byte reproducible.

# Stack protector, fortified string functions, control-flow protection, full
# RELRO with immediate binding and a non-executable stack on Linux; ASLR with
# high entropy, DEP and the stack protector (its runtime linked statically) on
# Windows. The sanitizer build leaves fortification out: ASan replaces those
# functions itself.
function(vlw7_harden target)
  target_compile_options(${target} PRIVATE -fstack-protector-strong)
  if(WIN32)
    target_link_options(${target} PRIVATE -fstack-protector-strong
                        -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
  else()
    target_compile_options(${target} PRIVATE -fcf-protection)
    if(NOT VLW7_SANITIZE)
      target_compile_definitions(${target} PRIVATE _FORTIFY_SOURCE=2)
    endif()
    target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now -Wl,-z,noexecstack)
  endif()
endfunction()

# Reproducible output: no build path in any binary, a build id made from the
# content, and no link time stamp in a PE file.
option(VLW7_REPRODUCIBLE "Map build paths away and leave time stamps out" OFF)
if(VLW7_REPRODUCIBLE)
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                      -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
  if(WIN32)
    add_link_options(-Wl,--no-insert-timestamp)
  else()
    add_link_options(-Wl,--build-id=sha1)
  endif()
endif()

# The Linux libraries need glibc only: the C++ runtime and libgcc are linked
# in, as they are in the DLLs. The sanitizer build keeps them shared, as its
# runtime expects.
function(vlw7_linux_static_runtime target)
  if(NOT VLW7_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
