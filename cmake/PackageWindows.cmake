# The Windows package: a zip holding halvo-connect.exe and its README.txt.
# The program is linked statically (C and C++ runtimes, threads), so it
# needs no DLL that Windows does not already have;
# tests/windows/test_package.py checks that.
install(TARGETS halvo-connect RUNTIME DESTINATION .)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsReadme.cmake)
halvo_windows_readme(${CMAKE_BINARY_DIR}/README.txt "${HALVO_URL_SCHEME}" "${PROJECT_VERSION}")
install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME halvo-connect)
set(CPACK_PACKAGE_VENDOR tarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_FILE_NAME halvo-connect-${PROJECT_VERSION}-windows-x86_64)
include(CPack)
