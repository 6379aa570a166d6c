# Embeds files into the program as byte arrays. halvo_embed_files(<out-var>
# NAMESPACE ns SYMBOL name FILES f...) generates a .cpp defining
#   const std::array<halvo::EmbeddedFile, N> ns::name
# and stores its path in <out-var>. FILES are relative to the source folder,
# or absolute for files generated in the build folder. The generator runs at
# build time, so an edited file is picked up without reconfiguring.
set(HALVO_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake")

function(halvo_embed_files out_var)
  cmake_parse_arguments(ARG "" "NAMESPACE;SYMBOL" "FILES" ${ARGN})
  set(out "${CMAKE_BINARY_DIR}/generated/embedded_${ARG_SYMBOL}.cpp")
  set(inputs "")
  foreach(f IN LISTS ARG_FILES)
    if(IS_ABSOLUTE "${f}")
      list(APPEND inputs "${f}")
    else()
      list(APPEND inputs "${CMAKE_SOURCE_DIR}/${f}")
    endif()
  endforeach()
  string(REPLACE ";" "|" input_arg "${ARG_FILES}")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DROOT=${CMAKE_SOURCE_DIR}"
            "-DNAMESPACE=${ARG_NAMESPACE}" "-DSYMBOL=${ARG_SYMBOL}" "-DFILES=${input_arg}"
            -P "${HALVO_EMBED_SCRIPT}"
    DEPENDS ${inputs} "${HALVO_EMBED_SCRIPT}"
    COMMENT "Embedding ${ARG_SYMBOL}"
    VERBATIM)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
