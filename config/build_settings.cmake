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
