# Builds each probe target of the layers test and compares with what is
# expected, then runs the include check on a table of include lines.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=...
#         -DPROBES="target:fail|build:message of a failure:description;..." -P probe.cmake
set(failures 0)
foreach(entry IN LISTS PROBES)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 target)
  list(GET parts 1 expected)
  list(GET parts 2 why)
  list(GET parts 3 description)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "fail" AND rc EQUAL 0)
    message("FAIL: ${description}: built, but the layer may not use that")
    math(EXPR failures "${failures} + 1")
  elseif(expected STREQUAL "build" AND NOT rc EQUAL 0)
    message("FAIL: ${description}: did not build:\n${out}")
    math(EXPR failures "${failures} + 1")
  elseif(expected STREQUAL "fail" AND NOT out MATCHES "${why}")
    message("FAIL: ${description}: failed for another reason than \"${why}\":\n${out}")
    math(EXPR failures "${failures} + 1")
  else()
    message("ok: ${description}: ${expected}")
  endif()
endforeach()

# The include check on a tree laid out like src/, with pages/ as the layer: a
# file of it written with a line of each case. "@" stands for ";".
set(CHECK_CASES
  # what the line is|file written|its text|expected
  "an include by the path from src/|pages/inside.cpp|#include \"pages/core/inner.h\"|pass"
  "an include beside the file|pages/inside.cpp|#include \"core/inner.h\"|pass"
  "a system header|pages/inside.cpp|#include <QString>|pass"
  "spaces, a comment and a semicolon after the path|pages/inside.h|  #  include \"pages/core/inner.h\"  // a@ b|pass"
  "a word that only holds include|pages/inside.h|#define PAGES_INCLUDE_ALL 1\n#pragma once|pass"
  "../ out of the layer, quoted|pages/leaves.cpp|#include \"../shell/frmmain.h\"|refused"
  "../ out of the layer, angled|pages/leaves.cpp|#include <../shell/frmmain.h>|refused"
  "../ through the layer's own folder, quoted|pages/leaves.cpp|#include \"pages/../shell/frmmain.h\"|refused"
  "../ through the layer's own folder, angled|pages/leaves.cpp|#include <pages/../shell/frmmain.h>|refused"
  "../ from a folder below|pages/leaves.cpp|#include \"core/../../shell/frmmain.h\"|refused"
  ".. that stays inside|pages/leaves.cpp|#include \"./core/../core/inner.h\"|refused"
  ".. in a header|pages/core/leaves.h|#include \"pages/../shell/frmmain.h\"|refused"
  ".. after a semicolon's line|pages/leaves.cpp|int a@ int b@\n#include \"../shell/frmmain.h\"|refused"
  "include_next|pages/leaves.cpp|#include_next <pages/../shell/frmmain.h>|refused"
  "import|pages/leaves.cpp|#import \"../shell/frmmain.h\"|refused"
  "a comment between # and include|pages/leaves.cpp|#/* a comment */include \"../shell/frmmain.h\"|refused"
  "the digraph of #|pages/leaves.cpp|%:include \"../shell/frmmain.h\"|refused"
  "an absolute path|pages/leaves.cpp|#include \"${WORK_DIR}/src/shell/frmmain.h\"|refused"
  "a macro as the path|pages/leaves.cpp|#define SHELL_MAIN \"../shell/frmmain.h\"\n#include SHELL_MAIN|refused"
  "the path on the next line|pages/leaves.cpp|#include \\\n\"../shell/frmmain.h\"|refused"
  "a link to another layer's folder|pages/shell@link|#include \"shell/frmmain.h\"|refused")
set(check ${SOURCE_DIR}/cmake/checkincludes.cmake)
string(ASCII 59 semicolon)
foreach(case IN LISTS CHECK_CASES)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 what)
  list(GET fields 1 written)
  list(GET fields 2 text)
  list(GET fields 3 expected)
  string(REPLACE "@" "${semicolon}" text "${text}")
  file(REMOVE_RECURSE ${WORK_DIR})
  file(WRITE ${WORK_DIR}/src/shell/frmmain.h "#pragma once\n")
  file(WRITE ${WORK_DIR}/src/pages/core/inner.h "#pragma once\n")
  if(written MATCHES "^(.*)@link$")
    file(CREATE_LINK ${WORK_DIR}/src/shell ${WORK_DIR}/src/${CMAKE_MATCH_1} SYMBOLIC)
    file(WRITE ${WORK_DIR}/src/pages/inside.cpp "${text}\n")
  else()
    file(WRITE ${WORK_DIR}/src/${written} "${text}\n")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DFOLDERS=${WORK_DIR}/src/pages -P ${check}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expected STREQUAL "pass" AND NOT rc EQUAL 0)
    message("FAIL: include check, ${what}: refused, but it stays in the layer:\n${out}")
    math(EXPR failures "${failures} + 1")
  elseif(expected STREQUAL "refused" AND (rc EQUAL 0 OR NOT out MATCHES "Refused"))
    message("FAIL: include check, ${what}: not refused:\n${out}")
    math(EXPR failures "${failures} + 1")
  else()
    message("ok: include check, ${what}: ${expected}")
  endif()
endforeach()
# And the real layers pass the same check (each layer's build runs it too).
foreach(layer settings/core base pages dialogs shell)
  execute_process(COMMAND ${CMAKE_COMMAND} -DFOLDERS=${SOURCE_DIR}/src/${layer} -P ${check}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message("FAIL: ${layer}:\n${out}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layer probe(s) gave the wrong result")
endif()
