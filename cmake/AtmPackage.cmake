# The Debian package (./atm package, or cpack in a build folder):
# build/package/atm_<version>_<arch>.deb with the install tree under /usr,
# the units, the log rotation rule in /etc/logrotate.d, and maintainer scripts
# that create the user `atm` and the device root /var/lib/atm. The library
# dependencies are found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME atm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ATM device layer team <atm@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Simulated ATM device layer: card reader and text terminal services")
set(CPACK_PACKAGE_DESCRIPTION
    "The card reader service VELDRIXCE, the text terminal service QL_DOD4OR, the master password reset
utility Korrin, the simulators they drive (card reader, terminal, PIN pad window, main board) and the
operator command line atmctl, with systemd units and a log rotation rule for the traces.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# The install runs with DESTDIR, so the rules see the final prefix /usr and
# write the units and /etc/logrotate.d/atm with their real paths.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_SOURCE_DIR}/build/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our private libraries resolve against the build's own copies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "logrotate, systemd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/prerm
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm
    ${CMAKE_SOURCE_DIR}/packaging/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
