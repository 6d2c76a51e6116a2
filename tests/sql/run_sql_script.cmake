# Runs one SQL script test: sknsql --create on a fresh database file in a folder of its own,
# the script as standard input; the output (see README.md) must equal the .out file. The folder
# is removed afterwards. With the environment variable SKNSQL_UPDATE=1 the .out file is
# written from this run instead (read it through before committing it).
#   cmake -DSKNSQL=... -DSCRIPT=x.sql -DEXPECTED=x.out -DWORK_DIR=... -P run_sql_script.cmake
foreach(required SKNSQL SCRIPT EXPECTED WORK_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "run_sql_script.cmake needs -D${required}=...")
  endif()
endforeach()

# "-- sknsql-env: NAME=VALUE" lines set the environment of the run.
file(STRINGS ${SCRIPT} env_lines REGEX "^-- sknsql-env: ")
set(env_args "")
foreach(line IN LISTS env_lines)
  string(REGEX REPLACE "^-- sknsql-env: " "" assignment "${line}")
  list(APPEND env_args "${assignment}")
endforeach()
# "-- sknsql-no-create" runs without --create.
file(STRINGS ${SCRIPT} no_create REGEX "^-- sknsql-no-create")
set(create_arg --create)
if(no_create)
  set(create_arg "")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=SKNSQL_PASSWORD ${env_args}
          ${SKNSQL} ${create_arg} ${WORK_DIR}/test.skn
  INPUT_FILE ${SCRIPT}
  WORKING_DIRECTORY ${WORK_DIR}
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE status)
file(REMOVE_RECURSE ${WORK_DIR})

set(actual "${out}")
if(NOT err STREQUAL "")
  string(APPEND actual "## stderr\n${err}")
endif()
string(APPEND actual "## exit ${status}\n")

if("$ENV{SKNSQL_UPDATE}" STREQUAL "1")
  file(WRITE ${EXPECTED} "${actual}")
  message(STATUS "wrote ${EXPECTED}")
  return()
endif()
if(NOT EXISTS ${EXPECTED})
  message(FATAL_ERROR "no expected output ${EXPECTED}; this run gave:\n${actual}")
endif()
file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "output differs from ${EXPECTED}\n--- expected\n${expected}--- actual\n${actual}")
endif()
