# The shell's exit status and its error line, and the password taken from SKNSQL_PASSWORD
# (never from the command line), on an encrypted database made by the first run.
#   cmake -DSKNSQL=... -DWORK_DIR=... -P sknsql_shell_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(database ${WORK_DIR}/secret.skn)
file(WRITE ${WORK_DIR}/script.sql "start transaction;\ncommit\n")

# run(<name> <password or "-" for none> <expected status> <expected stdout> <stderr regex>
#     args...)
function(run name password want_status want_out want_err)
  if(password STREQUAL "-")
    set(env --unset=SKNSQL_PASSWORD)
  else()
    set(env SKNSQL_PASSWORD=${password})
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${env} ${SKNSQL} ${ARGN}
    INPUT_FILE ${WORK_DIR}/script.sql
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status STREQUAL want_status OR NOT out STREQUAL want_out OR NOT err MATCHES "${want_err}")
    file(REMOVE_RECURSE ${WORK_DIR})
    message(FATAL_ERROR "${name}: status ${status} (want ${want_status}), "
      "stdout '${out}' (want '${want_out}'), stderr '${err}' (want /${want_err}/)")
  endif()
endfunction()

run("create with a password" secret 0 "affected: 0\n" "^$" --create ${database})
run("no password" - 1 "" "^error 30445: Cannot open database - incorrect password\n$" ${database})
run("wrong password" wrong 1 "" "^error 30445: [^\n]*password\n$" ${database})
run("right password" secret 0 "affected: 0\n" "^$" ${database})
run("--create on an existing file keeps it" secret 0 "affected: 0\n" "^$" --create ${database})
run("a password argument is refused" secret 2 "" "^usage: " --password secret ${database})
run("no file named" - 2 "" "^usage: ")
run("a missing file without --create" - 1 "" "^error 0: [^\n]*does not exist\n$"
  ${WORK_DIR}/missing.skn)
if(EXISTS ${WORK_DIR}/missing.skn)
  message(FATAL_ERROR "a run without --create made the file")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
