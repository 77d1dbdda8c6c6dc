# The installed orsel-cli shows its version, which is the project's, and finds the installed
# plug-in by itself.
include(${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake)

run_checked(output ${PREFIX}/${BINDIR}/orsel-cli --version)
string(REPLACE "." "\\." version "${VERSION}")
expect_match("${output}" "^orsel-cli ${version} \\(Build [0-9]+\\)\n" "orsel-cli --version")
# orsel-cli names the plug-in by its real path, past any link in the prefix.
file(REAL_PATH "${PREFIX}/${LIBDIR}/libdalvex.so" plugin)
expect_match("${output}" "\nplug-in ${plugin}: ODBC Orsel version ${version} " "orsel-cli --version")
