# `cpack -G DEB` in the build folder: one Debian package with the plug-in, its GTK front end,
# the header, the pkg-config file, orsel-cli, Dalvex.Config and the man page. Its postinst
# makes the data folder that the library uses and a group for the administrators of data
# sources; nothing removes that folder, since its files are theirs.

# The package holds what the build made: packing builds nothing (as `cmake --install` does not),
# so that it neither waits for the tests and benchmarks nor rebuilds them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(DALVEX_PACKAGE_MAINTAINER "Dalvex developers <dalvex@example.org>"
  CACHE STRING "The Maintainer line of the Debian package")

set(CPACK_PACKAGE_NAME dalvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DALVEX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Orsel data-source plug-in over ODBC")
set(CPACK_PACKAGE_DESCRIPTION
  "Dalvex lets a host application of the Orsel interface read and write process data kept in
relational databases reached through ODBC. The package holds the plug-in, the header for
hosts, a pkg-config file, the configuration tool Dalvex.Config and orsel-cli, a command-line
host for checking and reading data sources.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DALVEX_PACKAGE_MAINTAINER})
# The libraries the files link come from dpkg-shlibdeps; the driver manager's tools, and
# adduser for the postinst, are needed besides.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "unixodbc, adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
