# Windows cross build: JNI headers for the target, the import library of the
# core made from its module-definition file, and the link rules of the DLLs.
set(VLW7_JNI_INCLUDE_DIRS ${PROJECT_SOURCE_DIR}/windows/include ${VLW7_JAVA_HOME}/include)

find_program(VLW7_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
find_program(VLW7_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
find_program(VLW7_NM x86_64-w64-mingw32-nm REQUIRED)
find_program(VLW7_WINE wine)

# The import library: every operation of vistrel_core64.dll by ordinal only.
set(VLW7_CORE_DEF ${PROJECT_SOURCE_DIR}/core/vistrel_core64.def)
set(VLW7_CORE_IMPLIB ${CMAKE_BINARY_DIR}/implib/libvistrel_core64_ordinals.a)
# dlltool names a symbol after its --output-lib path, so it runs in the
# library's own folder with a relative one: the same in every build tree. It
# leaves empty temporary files behind, so its TMPDIR is a folder of its own
# that goes after it.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/implib)
add_custom_command(
  OUTPUT ${VLW7_CORE_IMPLIB}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/implib/tmp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/implib/tmp
  COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${CMAKE_BINARY_DIR}/implib/tmp
          ${VLW7_DLLTOOL} --input-def ${VLW7_CORE_DEF} --dllname vistrel_core64.dll
          --output-lib libvistrel_core64_ordinals.a
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/implib/tmp
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/implib
  DEPENDS ${VLW7_CORE_DEF}
  COMMENT "Import library of vistrel_core64.dll by ordinal")
add_custom_target(vistrel_core64_implib DEPENDS ${VLW7_CORE_IMPLIB})

# Static runtime: the DLLs depend on Windows' own DLLs and the core only.
set(VLW7_STATIC_RUNTIME -static -static-libgcc -static-libstdc++)

# A DLL with the natives as its only exports, bound to the core by ordinal.
function(vlw7_windows_dll target)
  set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
  add_dependencies(${target} vistrel_core64_implib)
  target_link_libraries(${target} PRIVATE ${VLW7_CORE_IMPLIB})
  target_link_options(${target} PRIVATE ${VLW7_STATIC_RUNTIME} -Wl,--exclude-all-symbols)
endfunction()

# The simulated core as vistrel_core64.dll: operations by ordinal only (the
# same module-definition file), its scripting API by name.
function(vlw7_windows_simcore target)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME vistrel_core64)
  target_sources(${target} PRIVATE ${VLW7_CORE_DEF})
  target_link_options(${target} PRIVATE ${VLW7_STATIC_RUNTIME})
endfunction()

# A VERSIONINFO resource with the project's version, compiled by windres.
function(vlw7_version_resource target file_name description)
  set(VLW7_RC_FILE_NAME ${file_name})
  set(VLW7_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/windows/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
