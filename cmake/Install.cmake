# Installing the program as a desktop application, and its Debian package.
# `cmake --install` puts the program in bin/, its desktop entry, AppStream
# metainfo and hicolor icons under share/; `cpack -G DEB` packs the same.
include(GNUInstallDirs)

# Packing does not rebuild every test and benchmark first: the program it
# packs is built by then.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(HALVO_APP_ID "com.tarn.halvo-connect")

install(TARGETS halvo-connect RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# With a URL scheme of its own the entry declares it, so that the desktop
# starts the program (or reaches the running one) with the link.
if(HALVO_URL_SCHEME STREQUAL "")
  set(HALVO_DESKTOP_EXEC_LINK "")
  set(HALVO_DESKTOP_MIME_TYPE "")
else()
  set(HALVO_DESKTOP_EXEC_LINK " %u")
  set(HALVO_DESKTOP_MIME_TYPE "MimeType=x-scheme-handler/${HALVO_URL_SCHEME};\n")
endif()
configure_file(packaging/linux/${HALVO_APP_ID}.desktop.in ${CMAKE_BINARY_DIR}/${HALVO_APP_ID}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${HALVO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/linux/${HALVO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 256)
  install(FILES config/icons/icon-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${HALVO_APP_ID}.png)
endforeach()

set(CPACK_PACKAGE_NAME "halvo-connect")
set(CPACK_PACKAGE_VENDOR "Tarn")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Use the Halvo web application in its own window")
set(CPACK_PACKAGE_CONTACT "Halvo Connect developers")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
# The runtime libraries come from what the program links against (WebKitGTK,
# GTK, ICU, ...), as dpkg-shlibdeps finds them, never the -dev packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_GENERATOR "DEB")
# Only the program's own files go into the package, not the test tools.
set(CPACK_COMPONENTS_ALL Unspecified)
include(CPack)
