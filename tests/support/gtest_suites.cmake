# Run by CTest (through the include file that yrbo_discover_tests writes) when a test program is
# newer than its list: asks the program for its tests and writes one CTest test per test suite,
# which runs the whole suite in one process. Set by the caller: EXE, WORKDIR, TESTS_FILE,
# TEST_ENV (the environment list), PROPS (further test properties, as name value words).
execute_process(COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKDIR}" TIMEOUT 120
  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "listing the tests of ${EXE} failed (${rc}):\n${listing}${listing_err}")
endif()

# The listing: a suite's name at the start of a line, ending in a dot (typed suites add a comment
# after it), then its tests indented. Suites with nothing but disabled tests are left out, as a
# filter by suite would run none of them.
string(REGEX REPLACE "[][;]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      set(suite "")
    endif()
  elseif(suite AND line MATCHES "^  ([^ ]+)" AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
    list(APPEND suites "${suite}")
    set(suite "")
  endif()
endforeach()

set(props "")
foreach(word IN LISTS PROPS)
  string(APPEND props " [==[${word}]==]")
endforeach()
set(script "")
foreach(suite IN LISTS suites)
  string(APPEND script
    "add_test([==[${suite}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
    " ENVIRONMENT [==[${TEST_ENV}]==]${props})\n")
endforeach()
file(WRITE "${TESTS_FILE}" "${script}")
