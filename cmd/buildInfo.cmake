# Writes the build variables of `kelv version` into OUTPUT, touching it only when its text
# changes. Run at build time with -DOUTPUT= -DSOURCE_DIR= -DVERSION= -DBUILD_NUMBER=.

string(TIMESTAMP hour "%H")
string(TIMESTAMP stamp "%Y-%m-%d_%I:%M:%S")
if(hour LESS 12)
  string(APPEND stamp "AM")
else()
  string(APPEND stamp "PM")
endif()

set(hash "")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} rev-parse HEAD WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_VARIABLE hash RESULT_VARIABLE status ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    set(hash "")
  endif()
endif()
if(NOT hash MATCHES "^[0-9a-f]+$")
  set(hash "")
endif()
string(LENGTH "${hash}" length)
if(NOT length EQUAL 40)
  string(REPEAT "0" 40 hash)
endif()

# A C++ string literal of the value: backslashes and quotes escaped.
function(literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()
literal(version "${VERSION}")
literal(number "${BUILD_NUMBER}")

set(text "// Generated at build time by cmd/buildInfo.cmake.
#include \"cmd/build.h\"

namespace kelv::cmd {

const char* const buildVersion = ${version};
const char* const buildTime = \"${stamp}\";
const char* const buildNumber = ${number};
const char* const buildHash = \"${hash}\";

}  // namespace kelv::cmd
")

set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
