# corvanta_embed(<target> <symbol> <file>): compiles <file> into <target> as
#   extern const std::string_view <symbol>;   (declared by the caller's header)
# The bytes are written as a char array so no file is read at run time.
set(CORVANTA_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake")

function(corvanta_embed target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  string(REPLACE "::" "_" fname "${symbol}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${fname}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${out} -DSYMBOL=${symbol} -P "${CORVANTA_EMBED_SCRIPT}"
    DEPENDS "${abs}" "${CORVANTA_EMBED_SCRIPT}"
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
