# run_checked(OUT command args...): runs the command and stores its standard output in OUT;
# fails the test, with both outputs, when it exits non-zero.
function(run_checked out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command}: exit ${status}\n${stdout}${stderr}")
  endif()
  set(${out} "${stdout}" PARENT_SCOPE)
endfunction()

# expect_match(TEXT REGEX WHAT): fails the test unless TEXT matches REGEX.
function(expect_match text regex what)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${what}: expected to match \"${regex}\", got:\n${text}")
  endif()
endfunction()
