# One version: each program's --version, the service's OpenAPI description
# (info.version) and the package's newest changelog entry give the project's.
#   cmake -DVERSION=1.2.3 -DSOURCE=dir -DPROGRAMS="name=path|name=path" -P version_agrees.cmake
set(failed "")

file(STRINGS ${SOURCE}/docs/posd-openapi.yaml info_version REGEX "^  version: ")
if(NOT info_version STREQUAL "  version: \"${VERSION}\"")
  string(APPEND failed "docs/posd-openapi.yaml: info.version is \"${info_version}\", not ${VERSION}\n")
endif()

file(STRINGS ${SOURCE}/packaging/debian/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^ravelo \\(${VERSION}\\) ")
  string(APPEND failed "packaging/debian/changelog: the newest entry is \"${newest}\", not ${VERSION}\n")
endif()

string(REPLACE "|" ";" programs "${PROGRAMS}")
foreach(program IN LISTS programs)
  string(REGEX REPLACE "=.*" "" name "${program}")
  string(REGEX REPLACE "^[^=]*=" "" path "${program}")
  execute_process(COMMAND ${path} --version OUTPUT_VARIABLE said RESULT_VARIABLE code ERROR_VARIABLE errors
                  TIMEOUT 60)
  if(NOT code EQUAL 0 OR NOT said STREQUAL "${name} ${VERSION}\n")
    string(APPEND failed "${name} --version: exit ${code}, said \"${said}\" ${errors}\n")
  endif()
endforeach()

if(failed)
  message(FATAL_ERROR "${failed}")
endif()
