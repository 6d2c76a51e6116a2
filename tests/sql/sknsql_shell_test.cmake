# The shell's exit status and its error line, the password taken from SKNSQL_PASSWORD (never
# from the command line) on an encrypted database made by the first run, and the rollback of a
# transaction a script leaves open.
#   cmake -DSKNSQL=... -DWORK_DIR=... -P sknsql_shell_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(database ${WORK_DIR}/secret.skn)
set(script "start transaction;\ncommit\n")

# run(<name> <password or "-" for none> <expected status> <expected stdout> <stderr regex>
#     args...), with the script in ${script}
function(run name password want_status want_out want_err)
  file(WRITE ${WORK_DIR}/script.sql "${script}")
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

# A transaction the script leaves open is rolled back, also after an error.
set(script "create table t (a integer);\nstart transaction;\ninsert into t values (1)\n")
run("left open" secret 0 "affected: 1\n" "^$" ${database})
set(script "select * from t")
run("rolled back" secret 0 "a\nrows: 0\n" "^$" ${database})
set(script "start transaction;\ninsert into t values (2);\nselect b from t\n")
run("failed inside" secret 1 "" "^error 10305: " ${database})
set(script "select * from t")
run("rolled back after the error" secret 0 "a\nrows: 0\n" "^$" ${database})

# Every fast path off, by the argument or the environment, answers as they do on.
set(script "insert into t values (3), (1), (2)")
run("rows added" secret 0 "affected: 3\n" "^$" ${database})
set(script "select a from t where a > 1 order by a desc")
run("fast paths on" secret 0 "a\n3\n2\nrows: 2\n" "^$" ${database})
run("fast paths off" secret 0 "a\n3\n2\nrows: 2\n" "^$" --plain ${database})
set(ENV{SKNSQL_FAST_PATHS} off)
run("fast paths off by the environment" secret 0 "a\n3\n2\nrows: 2\n" "^$" ${database})
unset(ENV{SKNSQL_FAST_PATHS})
run("an unknown option is refused" secret 2 "" "^usage: " --plainer ${database})
file(REMOVE_RECURSE ${WORK_DIR})
