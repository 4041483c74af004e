# What the include check accepts and refuses, each case a one-file src/ tree of its own beside
# a shell header and the lib's shell interface, so that includes relative to a folder resolve.
#   cmake -DCHECK=<check_includes.cmake> -DWORK=<scratch folder> -P check_includes_cases.cmake
cmake_minimum_required(VERSION 3.25)

# name | accepted or refused | the file under src/ | what it includes
set(cases
  "platform reaching up into util|refused|platform/process.hpp|util/result.hpp"
  "util using platform below it|accepted|util/paths.cpp|platform/os.hpp"
  "lib using platform through the modules between|accepted|lib/run.cpp|platform/os.hpp"
  "download reaching sideways into config|refused|download/download.cpp|config/service_addresses.hpp"
  "api using config, which it links|accepted|api/session.cpp|config/service_addresses.hpp"
  "ping reaching up into install|refused|ping/protocol.cpp|install/archive.hpp"
  "config reading a record header of install|accepted|config/launch_args.hpp|install/vanilla_install.hpp"
  "config reaching an install header that is no record|refused|config/launch_args.hpp|install/vanilla.hpp"
  "the shell using lib|accepted|platform/shell/gtk_shell.cpp|lib/shell.hpp"
  "lib reaching up into the shell|refused|lib/run.cpp|platform/shell/gtk_shell.hpp"
  "main using the shell|accepted|main.cpp|platform/shell/gtk_shell.hpp"
  "platform naming the shell from its own folder|refused|platform/os.hpp|shell/gtk_shell.hpp"
  "util climbing out of its folder into lib|refused|util/paths.cpp|../lib/shell.hpp"
  "a folder that is no module|refused|tools/probe.cpp|util/text.hpp")

set(failures "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 expected)
  list(GET fields 2 file)
  list(GET fields 3 target)
  math(EXPR index "${index} + 1")
  set(tree "${WORK}/${index}")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/src/platform/shell/gtk_shell.hpp" "#pragma once\n")
  file(WRITE "${tree}/src/lib/shell.hpp" "#pragma once\n")
  file(WRITE "${tree}/src/${file}" "#include <string>\n\n#include \"${target}\"\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${tree} -P "${CHECK}"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${err}" "src/${file}:" named)
  if(expected STREQUAL "accepted" AND NOT code EQUAL 0)
    list(APPEND failures "${name}: refused\n${err}")
  elseif(expected STREQUAL "refused" AND (code EQUAL 0 OR named EQUAL -1))
    list(APPEND failures "${name}: not refused by name\n${out}${err}")
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n" shown "${failures}")
  message(FATAL_ERROR "${shown}")
endif()
list(LENGTH cases case_count)
message(STATUS "${case_count} cases judged as expected")
