# Run by `cmake --install` (and by CPack): writes the desktop entry for the prefix being installed to.
set(program "${CMAKE_INSTALL_PREFIX}/${CORVANTA_INSTALL_BINDIR}/corvanta-desktop")
# Quoted in Exec=; a path holding one of these would need escapes of two formats at once.
if(program MATCHES "[\"`$\\%]")
  message(FATAL_ERROR "the program's path cannot go into a desktop entry as it stands: ${program}")
endif()
set(exec_line "\"${program}\" %u")
# One staging folder per destination: installs into two prefixes at once do not share the file.
string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(entry "${CORVANTA_DESKTOP_ENTRY_STAGING}/${destination}/${CORVANTA_APP_ID}.desktop")
configure_file("${CORVANTA_DESKTOP_ENTRY_TEMPLATE}" "${entry}" @ONLY)
set(applications "${CMAKE_INSTALL_PREFIX}/${CORVANTA_INSTALL_DATADIR}/applications")
file(INSTALL "${entry}" DESTINATION "${applications}")
# A package leaves the scheme's cache to the system's trigger; a plain install updates the prefix's own.
find_program(update_desktop_database update-desktop-database)
if(update_desktop_database AND "$ENV{DESTDIR}" STREQUAL "")
  execute_process(COMMAND "${update_desktop_database}" "${applications}")
endif()
