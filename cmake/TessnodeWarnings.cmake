# Warnings for the project's own code (not for third-party code it builds). They are errors in the
# project's own builds (its presets and CI switch TESSNODE_WERROR on), not in every build: another
# compiler or build type may warn where these do not, and a user's or packager's build must not
# fail for it.
option(TESSNODE_WERROR "Treat warnings in the project's own code as errors" OFF)
function(tessnode_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(TESSNODE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Collects the sources of one folder; new files join the build without editing a CMakeLists.
function(tessnode_glob out)
  set(_files)
  foreach(dir IN LISTS ARGN)
    file(GLOB _found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND _files ${_found})
  endforeach()
  set(${out} ${_files} PARENT_SCOPE)
endfunction()
