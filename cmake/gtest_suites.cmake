# Registers the tests of one GoogleTest executable with CTest, whole test suites to a CTest test: every
# process start of a sanitizer build costs most of a CPU-second (the dynamic linker binds Qt and the
# codecs' libraries, the sanitizer maps its shadow), so neighbouring suites share one, up to GROUP
# test cases together (a larger suite stays alone). A test is named <prefix><suite>, or for several
# <prefix><suite>+<suite>+..., so `ctest -R <suite>` still finds each.
# Run after the executable is built:
#   cmake -D EXE=<executable> -D PREFIX=<name prefix> -D OUT=<file> [-D FILTER=<gtest filter>]
#         [-D TIMEOUT=<seconds>] [-D GROUP=<test cases>] -P gtest_suites.cmake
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
if(NOT GROUP)
  set(GROUP 1)
endif()
set(script "")
set(names "")
set(picks "")
set(count 0)
# Writes the suites gathered so far as one CTest test.
macro(flush_group)
  if(names)
    list(JOIN names "+" group_name)
    list(JOIN picks ":" group_pick)
    string(APPEND script "add_test([=[${PREFIX}${group_name}]=] [=[${EXE}]=] [=[--gtest_filter=${group_pick}]=])\n"
      "set_tests_properties([=[${PREFIX}${group_name}]=] PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen${timeout_property})\n")
  endif()
  set(names "")
  set(picks "")
  set(count 0)
endmacro()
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
  list(LENGTH tests_${suite} n)
  math(EXPR after "${count} + ${n}")
  if(after GREATER GROUP)
    flush_group()
  endif()
  list(APPEND names "${suite}")
  list(APPEND picks "${pick}")
  math(EXPR count "${count} + ${n}")
endforeach()
flush_group()
file(WRITE "${OUT}" "${script}")
