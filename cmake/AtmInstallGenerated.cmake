# Runs at install time (cmake --install, CPack): writes the systemd units with
# the installed program folder and the log rotation rule, under $DESTDIR.
# ATM_PACKAGING_DIR is set by the install rule before this script runs.
set(ATM_BINDIR "${CMAKE_INSTALL_PREFIX}/bin")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(sysconf "/etc")
else()
  set(sysconf "${CMAKE_INSTALL_PREFIX}/etc")
endif()

function(atm_install_generated source destination)
  configure_file("${source}" "$ENV{DESTDIR}${destination}" @ONLY)
  file(CHMOD "$ENV{DESTDIR}${destination}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  message(STATUS "Installing: $ENV{DESTDIR}${destination}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${destination}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

file(GLOB units RELATIVE "${ATM_PACKAGING_DIR}/systemd" "${ATM_PACKAGING_DIR}/systemd/*.service.in")
foreach(unit IN LISTS units)
  string(REGEX REPLACE "\\.in$" "" name "${unit}")
  atm_install_generated("${ATM_PACKAGING_DIR}/systemd/${unit}" "${CMAKE_INSTALL_PREFIX}/lib/systemd/system/${name}")
endforeach()
atm_install_generated("${ATM_PACKAGING_DIR}/logrotate.in" "${sysconf}/logrotate.d/atm")
