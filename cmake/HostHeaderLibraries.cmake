# nlohmann/json and CLI11 are header-only: a cross build takes Debian's copies
# through a folder that holds only them, so that no other header of the build
# machine's system can be found in place of the target's.
set(_revu_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_revu_host_headers})
foreach(dir nlohmann CLI)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: scripts/install-deps installs it.")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${_revu_host_headers}/${dir} SYMBOLIC)
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${_revu_host_headers})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${_revu_host_headers})
