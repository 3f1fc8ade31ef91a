# The Debian package, from the install rules: `cpack -G DEB` in the build folder (see the README).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "corvanta-desktop")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Corvanta")
set(CPACK_PACKAGE_CONTACT "Corvanta <desktop@corvanta.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "The Corvanta team workspace for the Linux desktop")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
# The libraries the program and its modules link, as dpkg-shlibdeps reads them; and the engine's sandbox
# for web content, which WebKitGTK starts but does not depend on.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy")
include(CPack)
