# Cross build for 64-bit Windows with mingw-w64's posix-thread compilers (std::thread needs them in
# GCC 12); programs are linked statically and run under Wine by ctest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# nlohmann/json is header-only, but Debian's package config names /usr/include as its include
# folder, which would put glibc's headers in front of mingw's. Offer the json headers alone instead,
# through a package config written into the build folder.
if(NOT DEFINED nlohmann_json_DIR AND EXISTS /usr/include/nlohmann/json.hpp)
  set(_tessnode_json ${CMAKE_BINARY_DIR}/mingw-deps)
  if(NOT EXISTS ${_tessnode_json}/include/nlohmann)
    file(MAKE_DIRECTORY ${_tessnode_json}/include)
    file(CREATE_LINK /usr/include/nlohmann ${_tessnode_json}/include/nlohmann SYMBOLIC)
  endif()
  file(WRITE ${_tessnode_json}/nlohmann_jsonConfigVersion.cmake
    "include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)\n")
  file(WRITE ${_tessnode_json}/nlohmann_jsonConfig.cmake
    "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
    "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
    "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES\n"
    "    INTERFACE_INCLUDE_DIRECTORIES ${_tessnode_json}/include)\n"
    "endif()\n"
    "set(nlohmann_json_FOUND TRUE)\n")
  set(nlohmann_json_DIR ${_tessnode_json} CACHE PATH "nlohmann/json headers for the cross build")
endif()

# -static: the test programs and the fake tool run from any folder under Wine (and on a bare
# Windows) without mingw's runtime DLLs next to them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# ctest reads a test's output until every holder of the pipe has closed it, and Wine can leave a
# process behind (a console host whose last client was ended) that still holds it. So the program
# writes to a file, which is passed on once the program has ended.
set(CMAKE_CROSSCOMPILING_EMULATOR sh -c "out=$(mktemp) || exit 125
wine \"$@\" >\"$out\" 2>&1
status=$?
cat \"$out\"
rm -f \"$out\"
exit $status" wine)
