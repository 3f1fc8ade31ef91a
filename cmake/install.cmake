# What `cmake --install` (and the Debian package) puts under the prefix: the program, its engine modules in
# the library folder it finds from its own place, the desktop entry (which also registers the corvanta
# scheme) and the theme icons.
install(TARGETS corvanta-desktop RUNTIME DESTINATION "${CORVANTA_INSTALL_BINDIR}")
install(TARGETS corvanta_request_guard LIBRARY DESTINATION "${CORVANTA_INSTALL_MODULE_DIR}/web-process")
install(TARGETS corvanta_shared_trust LIBRARY DESTINATION "${CORVANTA_INSTALL_MODULE_DIR}/gio-modules")

foreach(size IN LISTS CORVANTA_ICON_SIZES)
  install(FILES "${CORVANTA_HICOLOR_DIR}/${size}x${size}/apps/${CORVANTA_APP_ID}.png"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()

# The entry names the program by its installed path, known only when installing (--prefix may change it).
install(CODE "
  set(CORVANTA_PRODUCT_NAME [[${CORVANTA_PRODUCT_NAME}]])
  set(CORVANTA_APP_ID [[${CORVANTA_APP_ID}]])
  set(CORVANTA_INSTALL_BINDIR [[${CORVANTA_INSTALL_BINDIR}]])
  set(CORVANTA_INSTALL_DATADIR [[${CMAKE_INSTALL_DATADIR}]])
  set(CORVANTA_DESKTOP_ENTRY_TEMPLATE [[${CMAKE_SOURCE_DIR}/packaging/desktop-entry.in]])
  set(CORVANTA_DESKTOP_ENTRY_STAGING [[${CMAKE_BINARY_DIR}/packaging]])
")
install(SCRIPT "${CMAKE_SOURCE_DIR}/cmake/install_desktop_entry.cmake")
