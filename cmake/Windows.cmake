# What the Windows cross build needs beyond the toolchain: the header-only
# JSON library from the build machine, seen through a folder of its own so
# that no other build-machine header reaches the Windows compiler, and
# GoogleTest built from Debian's sources with the Windows compiler.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3.10 REQUIRED)
else()
  set(HALVO_NLOHMANN_INCLUDE /usr/include/nlohmann CACHE PATH "The build machine's nlohmann/json headers")
  if(NOT EXISTS ${HALVO_NLOHMANN_INCLUDE}/json.hpp)
    message(FATAL_ERROR "${HALVO_NLOHMANN_INCLUDE}/json.hpp is missing: install nlohmann-json3-dev")
  endif()
  set(staged ${CMAKE_BINARY_DIR}/third_party/include)
  file(MAKE_DIRECTORY ${staged})
  file(CREATE_LINK ${HALVO_NLOHMANN_INCLUDE} ${staged}/nlohmann SYMBOLIC)
  add_library(nlohmann_json INTERFACE)
  target_include_directories(nlohmann_json SYSTEM INTERFACE ${staged})
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
endif()

enable_language(RC)

# The Windows programs are Unicode programs of the windowed subsystem.
set(HALVO_WIN32_SYSTEM_LIBRARIES
  bcrypt ole32 oleaut32 uuid shell32 shlwapi user32 gdi32 comctl32 dwmapi advapi32 windowscodecs)

if(HALVO_BUILD_TESTS)
  set(HALVO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian: googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  # Its own CMake files name the targets GTest::gtest and GTest::gtest_main.
  add_subdirectory(${HALVO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/third_party/googletest EXCLUDE_FROM_ALL)
endif()

# The executable's resources: the six icon images as one icon file (PNG
# stored), the manifest, and the script that names them with the version.
set(HALVO_ICON_FILE ${CMAKE_BINARY_DIR}/generated/halvo-connect.ico)
set(HALVO_ICON_IMAGES)
foreach(side 16 24 32 48 64 256)
  list(APPEND HALVO_ICON_IMAGES ${CMAKE_SOURCE_DIR}/config/icons/icon-${side}.png)
endforeach()
add_custom_command(OUTPUT ${HALVO_ICON_FILE}
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/scripts/make_ico.py ${HALVO_ICON_FILE} ${HALVO_ICON_IMAGES}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make_ico.py ${HALVO_ICON_IMAGES}
  COMMENT "Making the program's icon file"
  VERBATIM)
set(HALVO_MANIFEST_FILE ${CMAKE_SOURCE_DIR}/packaging/windows/halvo-connect.manifest)
set(HALVO_WIN32_RC ${CMAKE_BINARY_DIR}/generated/halvo-connect.rc)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/halvo-connect.rc.in ${HALVO_WIN32_RC} @ONLY)
set_source_files_properties(${HALVO_WIN32_RC} PROPERTIES OBJECT_DEPENDS "${HALVO_ICON_FILE};${HALVO_MANIFEST_FILE}")
# Programs in other folders (the tests) compile the same script: they build
# after this target through the backend library.
add_custom_target(halvo_win32_resources DEPENDS ${HALVO_ICON_FILE})
