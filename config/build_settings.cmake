# Checks the build settings and writes config/build_settings.h into the build tree.

set(host_re "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
foreach(var CORVANTA_WORKSPACE_HOST CORVANTA_SITE_HOST CORVANTA_UPDATE_HOST)
  if(NOT "${${var}}" MATCHES "${host_re}")
    message(FATAL_ERROR "${var} must be a lower-case host name, not '${${var}}'")
  endif()
endforeach()

if("${CORVANTA_WORKSPACE_PORT}" STREQUAL "" OR "${CORVANTA_WORKSPACE_PORT}" STREQUAL "443")
  set(CORVANTA_CONFIG_PORT 443)
  set(CORVANTA_CONFIG_AUTHORITY "${CORVANTA_WORKSPACE_HOST}")
elseif("${CORVANTA_WORKSPACE_PORT}" MATCHES "^[1-9][0-9]*$" AND CORVANTA_WORKSPACE_PORT LESS 65536)
  set(CORVANTA_CONFIG_PORT ${CORVANTA_WORKSPACE_PORT})
  set(CORVANTA_CONFIG_AUTHORITY "${CORVANTA_WORKSPACE_HOST}:${CORVANTA_WORKSPACE_PORT}")
else()
  message(FATAL_ERROR "CORVANTA_WORKSPACE_PORT must be empty or a port number, not '${CORVANTA_WORKSPACE_PORT}'")
endif()

if("${CORVANTA_UPDATE_PORT}" STREQUAL "" OR "${CORVANTA_UPDATE_PORT}" STREQUAL "443")
  set(CORVANTA_CONFIG_UPDATE_AUTHORITY "${CORVANTA_UPDATE_HOST}")
elseif("${CORVANTA_UPDATE_PORT}" MATCHES "^[1-9][0-9]*$" AND CORVANTA_UPDATE_PORT LESS 65536)
  set(CORVANTA_CONFIG_UPDATE_AUTHORITY "${CORVANTA_UPDATE_HOST}:${CORVANTA_UPDATE_PORT}")
else()
  message(FATAL_ERROR "CORVANTA_UPDATE_PORT must be empty or a port number, not '${CORVANTA_UPDATE_PORT}'")
endif()

# A demo or test build signs its fixture packages with a key of its own, made once beside the public file
# (the secret half never leaves the build tree).
if(CORVANTA_MAKE_UPDATER_KEY AND NOT EXISTS "${CORVANTA_UPDATER_PUBKEY_FILE}")
  get_filename_component(key_dir "${CORVANTA_UPDATER_PUBKEY_FILE}" DIRECTORY)
  get_filename_component(key_stem "${CORVANTA_UPDATER_PUBKEY_FILE}" NAME_WE)
  file(MAKE_DIRECTORY "${key_dir}")
  find_program(CORVANTA_MINISIGN minisign REQUIRED)
  execute_process(COMMAND "${CORVANTA_MINISIGN}" -G -W -f -p "${key_dir}/${key_stem}.tmp.pub" -s "${key_dir}/${key_stem}.key"
                  INPUT_FILE /dev/null OUTPUT_QUIET RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "minisign -G could not make the demo update key")
  endif()
  # minisign writes a comment line of 55 characters; the key file is read with lines of 56.
  file(READ "${key_dir}/${key_stem}.tmp.pub" made_key)
  string(REPLACE "minisign public key " "minisign public key: " made_key "${made_key}")
  file(WRITE "${CORVANTA_UPDATER_PUBKEY_FILE}" "${made_key}")
  file(REMOVE "${key_dir}/${key_stem}.tmp.pub")
endif()

# The updater takes the key file itself, base64-encoded: two lines of 56 characters, each with a line feed.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CORVANTA_UPDATER_PUBKEY_FILE}")
file(READ "${CORVANTA_UPDATER_PUBKEY_FILE}" pubkey_text)
if(NOT pubkey_text MATCHES "^untrusted comment: [^\n]+\n[A-Za-z0-9+/]+\n$")
  message(FATAL_ERROR "${CORVANTA_UPDATER_PUBKEY_FILE} is not a minisign public-key file")
endif()
string(REGEX MATCHALL "[^\n]+" pubkey_lines "${pubkey_text}")
foreach(line IN LISTS pubkey_lines)
  string(LENGTH "${line}" len)
  if(NOT len EQUAL 56)
    message(FATAL_ERROR "${CORVANTA_UPDATER_PUBKEY_FILE}: every line must be 56 characters, found ${len}: "
                        "'${line}'")
  endif()
endforeach()

file(READ "${CORVANTA_UPDATER_PUBKEY_FILE}" hex HEX)
set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
set(CORVANTA_CONFIG_PUBKEY "")
string(LENGTH "${hex}" hex_len)
set(i 0)
# 114 bytes make whole groups of three, so there is never padding to write.
while(i LESS hex_len)
  string(SUBSTRING "${hex}" ${i} 6 group)
  math(EXPR value "0x${group}")
  foreach(shift 18 12 6 0)
    math(EXPR index "(${value} >> ${shift}) & 63")
    string(SUBSTRING "${alphabet}" ${index} 1 c)
    string(APPEND CORVANTA_CONFIG_PUBKEY "${c}")
  endforeach()
  math(EXPR i "${i} + 6")
endwhile()

set(CORVANTA_CONFIG_GENERATED_DIR "${CMAKE_CURRENT_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in"
               "${CORVANTA_CONFIG_GENERATED_DIR}/config/build_settings.h" @ONLY)
