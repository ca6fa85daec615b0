# Registers the tests of one GoogleTest executable with CTest, one CTest test per test suite: every
# process start of a sanitizer build costs most of a second, so a suite shares one.
# Run after the executable is built:
#   cmake -D EXE=<executable> -D PREFIX=<name prefix> -D OUT=<file> [-D FILTER=<gtest filter>]
#         [-D TIMEOUT=<seconds>] -P gtest_suites.cmake
# The file written holds add_test() calls; CTest includes it through the directory's TEST_INCLUDE_FILES.
set(filter_arg)
if(FILTER)
  set(filter_arg "--gtest_filter=${FILTER}")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          "${EXE}" --gtest_list_tests ${filter_arg}
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc TIMEOUT 300)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}): ${errors}")
endif()

# Suite lines end with '.', test lines start with two spaces; either may carry "  # ..." (the
# parameter of a typed or value-parameterised test).
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(tests_${suite})
  elseif(line MATCHES "^  (.+)$" AND suite)
    list(APPEND tests_${suite} "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
# Disabled tests run only when asked for by hand (a test may start its own executable on one).
list(FILTER suites EXCLUDE REGEX "^DISABLED_")

set(timeout_property "")
if(TIMEOUT)
  set(timeout_property " TIMEOUT ${TIMEOUT}")
endif()
set(script "")
foreach(suite IN LISTS suites)
  list(FILTER tests_${suite} EXCLUDE REGEX "\\.DISABLED_")
  if(NOT tests_${suite})
    continue()
  endif()
  if(FILTER)
    # Only the tests the filter picked: the suite may hold others.
    list(JOIN tests_${suite} ":" pick)
  else()
    set(pick "${suite}.*")
  endif()
  string(APPEND script "add_test([=[${PREFIX}${suite}]=] [=[${EXE}]=] [=[--gtest_filter=${pick}]=])\n"
    "set_tests_properties([=[${PREFIX}${suite}]=] PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen${timeout_property})\n")
endforeach()
file(WRITE "${OUT}" "${script}")
