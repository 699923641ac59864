# Warnings are errors for the project's own code (not for third-party code it builds).
function(tessnode_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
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
