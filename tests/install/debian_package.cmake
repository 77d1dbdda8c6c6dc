# Builds the Debian package of the build tree BUILD_DIR into WORK (its control files into
# WORK/control for the maintainer-script test) and checks its fields and contents.
include(${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CPACK} -G DEB -B ${WORK} --config ${BUILD_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${BUILD_DIR} OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE status)
file(GLOB packages ${WORK}/*.deb)
list(LENGTH packages count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB: exit ${status}, ${count} packages\n${log}")
endif()

run_checked(fields dpkg-deb --field ${packages} Package Version Maintainer Depends)
string(REPLACE "." "\\." version "${VERSION}")
expect_match("${fields}" "Package: dalvex\n" "Package")
expect_match("${fields}" "Version: ${version}\n" "Version")
expect_match("${fields}" "Maintainer: [^\n]+ <[^\n]+@[^\n]+>\n" "Maintainer")
# Found by dpkg-shlibdeps in the files, and named besides.
foreach(dependency libodbc2 libtinyxml2 libgcrypt20 unixodbc adduser)
  expect_match("${fields}" "Depends: ([^\n]*[ ,])?${dependency}" "Depends")
endforeach()

run_checked(contents dpkg-deb --contents ${packages})
foreach(path ${LIBDIR}/libdalvex.so include/orsel2.h bin/orsel-cli bin/Dalvex.Config
    ${LIBDIR}/pkgconfig/dalvex.pc share/man/man1/orsel-cli.1 ${EXTRA_FILES})
  expect_match("${contents}" " \\./usr/${path}\n" "the package's files")
endforeach()
# The data folder is the administrators': the postinst makes it, so that no removal takes it.
if(contents MATCHES " \\./var/")
  message(FATAL_ERROR "the package holds files below /var:\n${contents}")
endif()

run_checked(ignored dpkg-deb --control ${packages} ${WORK}/control)
if(NOT EXISTS ${WORK}/control/postinst)
  message(FATAL_ERROR "the package has no postinst")
endif()
