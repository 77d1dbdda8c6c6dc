# Builds linked_host.c against the installed plug-in with nothing but what pkg-config says of
# it, runs it, and checks that it prints the plug-in's identity of the project's VERSION.
include(${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake)

set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
run_checked(version pkg-config --modversion dalvex)
string(STRIP "${version}" version)
if(NOT version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config --modversion dalvex: ${version}, the project is ${VERSION}")
endif()
run_checked(flags pkg-config --cflags --libs dalvex)
separate_arguments(flags UNIX_COMMAND "${flags}")

# A plug-in built with sanitizers needs their runtime in the host too.
set(sanitize)
if(SANITIZE)
  set(sanitize -fsanitize=${SANITIZE})
endif()
file(MAKE_DIRECTORY ${WORK})
run_checked(ignored ${C_COMPILER} -std=c11 -Wall -Werror ${sanitize}
  ${SOURCE} ${flags} -o ${WORK}/linked_host)

set(ENV{LD_LIBRARY_PATH} ${PREFIX}/${LIBDIR})
run_checked(identity ${WORK}/linked_host)
expect_match("${identity}" "^ODBC Orsel version ${VERSION} \\(Build [0-9]+\\)\n$" "linked_host")
