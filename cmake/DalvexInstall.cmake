# The pkg-config file for hosts that link the plug-in, and the man page of orsel-cli. The
# targets install themselves in their own folders.

set(DALVEX_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH DALVEX_PREFIX_FROM_PKGCONFIGDIR
  ${CMAKE_INSTALL_PREFIX}/${DALVEX_PKGCONFIGDIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" DALVEX_PREFIX_FROM_PKGCONFIGDIR "${DALVEX_PREFIX_FROM_PKGCONFIGDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/dalvex.pc.in ${PROJECT_BINARY_DIR}/dalvex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dalvex.pc DESTINATION ${DALVEX_PKGCONFIGDIR})

install(FILES ${PROJECT_SOURCE_DIR}/docs/orsel-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
