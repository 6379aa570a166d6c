# Checks a front-end address when CMake configures, so a bad address never
# reaches a built program, and brings it to the form the web engine reports
# (host names in their ASCII form, IP addresses in their one notation, the
# default port dropped): a configured "https://Bücher.Example/" must match
# the engine's "https://xn--bcher-kva.example". The check is the program's
# own URL parser, built once for the configuring run.
function(halvo_normalise_frontend_url url out_var)
  get_property(tool GLOBAL PROPERTY HALVO_FRONTEND_CHECK_TOOL)
  if(NOT tool)
    set(tool ${CMAKE_BINARY_DIR}/cmake-tools/frontend_address_check)
    set(src ${CMAKE_SOURCE_DIR})
    try_compile(built ${CMAKE_BINARY_DIR}/cmake-tools/build
      SOURCES ${src}/cmake/frontend_address_check.cpp ${src}/config/frontend_address.cpp
              ${src}/base/url.cpp ${src}/base/url_host.cpp ${src}/base/percent_encode.cpp
              ${src}/base/${HALVO_IDNA_SOURCE} ${src}/base/utf8.cpp
      CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${src}"
      LINK_LIBRARIES ${HALVO_IDNA_LIBRARIES}
      CXX_STANDARD 20
      OUTPUT_VARIABLE build_output
      COPY_FILE ${tool})
    if(NOT built)
      message(FATAL_ERROR "Could not build the front-end address check:\n${build_output}")
    endif()
    set_property(GLOBAL PROPERTY HALVO_FRONTEND_CHECK_TOOL ${tool})
  endif()
  # A cross build runs its tool where its programs run (Wine for Windows).
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${tool} "${url}" RESULT_VARIABLE failed OUTPUT_VARIABLE output)
  if(failed)
    message(FATAL_ERROR "HALVO_FRONTEND_URL ${output}")
  endif()
  if(NOT output STREQUAL url)
    message(STATUS "Front-end address ${url} is ${output} as the web engine reads it")
  endif()
  set(${out_var} "${output}" PARENT_SCOPE)
endfunction()
