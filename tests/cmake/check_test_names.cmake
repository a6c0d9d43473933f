# Fails when `ctest -N` in the build folder lists a test whose name is not readable text: a value
# printed as raw bytes, a heap address (which changes on every build and breaks `ctest -R`), the
# parameter comment of a discovered test, or a bare parameter index left by a suite without a name
# generator.
# Usage: cmake -DCTEST=<ctest> -DBUILD_DIR=<folder> -P check_test_names.cmake
if(NOT CTEST OR NOT BUILD_DIR)
  message(FATAL_ERROR "CTEST and BUILD_DIR must be given")
endif()

execute_process(COMMAND "${CTEST}" -N
                WORKING_DIRECTORY "${BUILD_DIR}"
                OUTPUT_VARIABLE listing
                RESULT_VARIABLE status
                TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed (${status})")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(count 0)
set(bad "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *Test +#[0-9]+: (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  math(EXPR count "${count} + 1")
  if(name MATCHES "-byte object" OR name MATCHES "0x[0-9A-Fa-f]+" OR name MATCHES "GetParam|TypeParam"
     OR name MATCHES "/[0-9]+$" OR name MATCHES "[<>#]")
    string(APPEND bad "  ${name}\n")
  endif()
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "ctest -N listed no tests")
endif()
if(bad)
  message(FATAL_ERROR "test names that are not readable:\n${bad}")
endif()
message(STATUS "${count} test names, all readable")
