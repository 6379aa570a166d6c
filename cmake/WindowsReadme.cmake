# The README.txt of the Windows zip, from packaging/windows/README.txt.in,
# with Windows line ends. With a URL scheme it tells how the program
# registers itself for the scheme's links and how to take that away; a
# build without one says nothing of links.
#
# Included by PackageWindows.cmake; also runs on its own, as the package
# test runs it for a build without a scheme:
#   cmake -DHALVO_URL_SCHEME= -DHALVO_README_VERSION=0.1.0 -DHALVO_README_OUTPUT=README.txt -P cmake/WindowsReadme.cmake
function(halvo_windows_readme output scheme version)
  set(HALVO_README_VERSION "${version}")
  if(scheme STREQUAL "")
    set(HALVO_README_LINKS "")
  else()
    string(CONCAT HALVO_README_LINKS
      "\n"
      "Links that start with ${scheme}:// open in Halvo Connect. At each start\n"
      "the program registers itself for them, for the current Windows user only\n"
      "(no administrator rights are needed), in the registry key\n"
      "\n"
      "    HKEY_CURRENT_USER\\Software\\Classes\\${scheme}\n"
      "\n"
      "It writes the key when it is missing or names another program, so after\n"
      "the folder is moved the next start puts the new place there.\n"
      "\n"
      "When you remove the program, remove the key too (while the program is\n"
      "kept, it writes the key again at its next start): close the program and\n"
      "run in a command prompt\n"
      "\n"
      "    reg delete \"HKCU\\Software\\Classes\\${scheme}\" /f\n"
      "\n"
      "or delete the key with the Registry Editor.\n")
  endif()
  # NEWLINE_STYLE turns the template's own line ends only.
  string(REPLACE "\n" "\r\n" HALVO_README_LINKS "${HALVO_README_LINKS}")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../packaging/windows/README.txt.in ${output}
                 @ONLY NEWLINE_STYLE CRLF)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  halvo_windows_readme("${HALVO_README_OUTPUT}" "${HALVO_URL_SCHEME}" "${HALVO_README_VERSION}")
endif()
