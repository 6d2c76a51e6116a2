# Run after a test program is built (cmake -P): lists its GoogleTest cases and writes a CTest
# file with one test per suite, "<Suite>.*", which runs that suite's cases in one process
# (--gtest_filter=<Suite>.*). A failing case is named in the test's output by GoogleTest
# ("[  FAILED  ] Suite.Case"), and a case that ends the process is the last "[ RUN      ]".
#   -DPROGRAM=<test program> -DOUTPUT=<CTest file> -DLABEL=<label>
#   -DWORKING_DIRECTORY=<folder> -DENVIRONMENT=<list> -DGUI=<bool>
#   -DHEAVY_TIMEOUT=<seconds>: the time limit of a suite labelled "heavy" (its long form runs
#   every round, on however few cores)
foreach(var PROGRAM OUTPUT LABEL WORKING_DIRECTORY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "register_suites.cmake: ${var} is not set")
  endif()
endforeach()

set(list_environment "")
if(GUI)
  set(list_environment QT_QPA_PLATFORM=offscreen)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env ${list_environment} ${PROGRAM} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIRECTORY}
  TIMEOUT 120
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT})
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}\n${listing_errors}")
endif()

# A suite line is "Suite." (a typed or parameterised one: "Prefix/Suite/0.  # TypeParam = ..."),
# its cases follow indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)

set(script "# Written by register_suites.cmake from ${PROGRAM} --gtest_list_tests.\n")
foreach(suite IN LISTS suites)
  set(name "${suite}.*")
  string(APPEND script
    "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${LABEL}]==]"
    " WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
    " ENVIRONMENT [==[${ENVIRONMENT}]==]")
  if(GUI)
    string(APPEND script " ENVIRONMENT_MODIFICATION [==[QT_QPA_PLATFORM=set:offscreen]==]")
  endif()
  # Without times of an earlier run CTest starts the costliest tests first: the heavy ones,
  # then those of the windows, so that a long one does not start last.
  if(LABEL STREQUAL "heavy")
    string(APPEND script " COST 1000")
    if(HEAVY_TIMEOUT)
      string(APPEND script " TIMEOUT ${HEAVY_TIMEOUT}")
    endif()
  elseif(GUI)
    string(APPEND script " COST 10")
  endif()
  string(APPEND script ")\n")
endforeach()
file(WRITE ${OUTPUT} "${script}")
