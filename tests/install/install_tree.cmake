# Installs the build tree into an empty PREFIX and checks that each of FILES (paths relative to
# it) is there, and that the installed Dalvex.Config finds the installed plug-in.
include(${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake)

file(REMOVE_RECURSE ${PREFIX})
run_checked(log ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
foreach(path IN LISTS FILES)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}\n${log}")
  endif()
endforeach()

# Through its run path, not through the build tree's: the tool must work where it was put.
run_checked(libraries ldd ${PREFIX}/${BINDIR}/Dalvex.Config)
expect_match("${libraries}" "libdalvex.so => ${PREFIX}/${BINDIR}/[^ ]*libdalvex.so"
  "ldd Dalvex.Config")
