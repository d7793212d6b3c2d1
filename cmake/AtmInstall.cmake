# Install rules, in one place:
#   cmake --install BUILD --prefix PREFIX        (DESTDIR honoured)
# PREFIX/bin            the programs, run path $ORIGIN/../lib/atm
# PREFIX/lib/atm        our libraries and the stand-ins (private)
# PREFIX/share/atm      the delivered configuration, the demo session and
#                       atmhub's browser panel (web/)
# PREFIX/share/doc/atm  the documentation; PREFIX/share/man/man1/atmctl.1
# PREFIX/lib/systemd/system, the log rotation rule and atmctl's bash completion.
# Included at the end of the top CMakeLists.txt, once every target exists.

# The programs a user runs; optional ones are installed when they are built.
set(ATM_INSTALL_PROGRAMS VELDRIXCE QL_DOD4OR Korrin atmctl atmhub vexbox mypinpad)
set(ATM_INSTALL_OPTIONAL_PROGRAMS atmhub)
# Our shared libraries and the stand-ins, linked or loaded by name.
set(ATM_INSTALL_LIBRARIES atm_os GVIdc30 GVTtu30 DR300_1372 PX7100DLL Vistra QLTraceLogger)

set(ATM_INSTALL_LIBDIR lib/atm)

foreach(program IN LISTS ATM_INSTALL_OPTIONAL_PROGRAMS)
  if(TARGET ${program})
    list(APPEND ATM_INSTALL_PROGRAMS ${program})
  endif()
endforeach()
set_target_properties(${ATM_INSTALL_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/../${ATM_INSTALL_LIBDIR}")
set_target_properties(${ATM_INSTALL_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${ATM_INSTALL_PROGRAMS} RUNTIME DESTINATION bin)
install(TARGETS ${ATM_INSTALL_LIBRARIES} LIBRARY DESTINATION ${ATM_INSTALL_LIBDIR})

install(DIRECTORY ${CMAKE_SOURCE_DIR}/config/ DESTINATION share/atm/config
        PATTERN CMakeLists.txt EXCLUDE)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/demo/demo.sh DESTINATION share/atm/demo)
# atmhub's browser panel, found beside its bin/ folder.
if(TARGET atmhub)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/hub/web/ DESTINATION share/atm/web)
endif()
# The alert rules for a Prometheus server that scrapes the hubs.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/prometheus/atm-rules.yml DESTINATION share/atm/prometheus)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/ARCHITECTURE.md ${CMAKE_SOURCE_DIR}/docs/FLEET.md
        DESTINATION share/doc/atm)
install(FILES ${CMAKE_BINARY_DIR}/share/man/man1/atmctl.1 DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/tools/atmctl/atmctl.bash-completion
        DESTINATION share/bash-completion/completions RENAME atmctl)

# The units name the programs by their installed path and the log rotation
# rule belongs in /etc for a /usr install, so both are written at install
# time, when the final prefix is known.
install(CODE "set(ATM_PACKAGING_DIR \"${CMAKE_SOURCE_DIR}/packaging\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/AtmInstallGenerated.cmake)
