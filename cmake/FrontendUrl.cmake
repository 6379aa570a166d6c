# Validates the configured front-end address when CMake configures, so a bad
# address never reaches a built program: an absolute URL with path "/",
# https, or plain http when the host is loopback (a local development server).
function(halvo_check_frontend_url url)
  set(host_re "([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])")
  if(NOT url MATCHES "^([A-Za-z][A-Za-z0-9+.-]*)://${host_re}(:[0-9]+)?/$")
    message(FATAL_ERROR
      "HALVO_FRONTEND_URL '${url}' must be an absolute URL of the form scheme://host[:port]/ "
      "(path \"/\", no user name, query or fragment)")
  endif()
  string(TOLOWER "${CMAKE_MATCH_1}" scheme)
  string(TOLOWER "${CMAKE_MATCH_2}" host)
  set(port "${CMAKE_MATCH_3}")
  if(port)
    string(SUBSTRING "${port}" 1 -1 port_number)
    if(port_number GREATER 65535 OR port_number LESS 1)
      message(FATAL_ERROR "HALVO_FRONTEND_URL '${url}': port ${port_number} is out of range")
    endif()
  endif()
  if(scheme STREQUAL "https")
    return()
  endif()
  if(scheme STREQUAL "http")
    if(host STREQUAL "localhost" OR host STREQUAL "[::1]" OR host MATCHES "^127\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
      return()
    endif()
    message(FATAL_ERROR
      "HALVO_FRONTEND_URL '${url}': plain http is accepted only for a loopback host; use https")
  endif()
  message(FATAL_ERROR "HALVO_FRONTEND_URL '${url}': the scheme must be https")
endfunction()
