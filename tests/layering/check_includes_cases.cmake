# What the layering check accepts and refuses. Each case gets a tree of its own: the table of
# cmake/modules.cmake, a CMakeLists.txt, and under src/ a header base.hpp in every module that
# some module builds on, with one file per link of the table including it, so that a tree with
# nothing added passes. The case then adds its lines to the files it names, and a refusal must
# name the first of them.
#   cmake -DCHECK=<check_includes.cmake> -DWORK=<scratch folder> -P check_includes_cases.cmake
cmake_minimum_required(VERSION 3.25)
set(modules_table ${CMAKE_CURRENT_LIST_DIR}/../../cmake/modules.cmake)
include(${modules_table})

# name | accepted or refused | a file of the tree | what it adds there [| another file | ...]
# A file under src/ gets `#include <string>` and an include of what is given, in quotes unless
# it is given in angle brackets; any other file gets the given line.
set(cases
  "platform reaching up into util|refused|src/platform/process.hpp|util/result.hpp"
  "util using platform below it|accepted|src/util/paths.cpp|platform/os.hpp"
  "lib using platform through the modules between|accepted|src/lib/run.cpp|platform/os.hpp"
  "download reaching sideways into config|refused|src/download/download.cpp|config/service_addresses.hpp"
  "api reaching sideways into config|refused|src/api/session.cpp|config/service_addresses.hpp"
  "install using config, which it links|accepted|src/install/vanilla.cpp|config/service_addresses.hpp"
  "ping reaching up into install|refused|src/ping/protocol.cpp|install/archive.hpp"
  "config reading a record header of install|accepted|src/config/launch_args.hpp|install/vanilla_install.hpp"
  "config reaching an install header that is no record|refused|src/config/launch_args.hpp|install/vanilla.hpp"
  "the shell using lib|accepted|src/shell/gtk_shell.cpp|lib/shell.hpp"
  "lib reaching up into the shell|refused|src/lib/run.cpp|shell/gtk_shell.hpp"
  "main using the shell|accepted|src/main.cpp|shell/gtk_shell.hpp"
  "lib naming a header beside it without its folder|accepted|src/lib/run.cpp|base.hpp"
  "util climbing out of its folder into lib|refused|src/util/paths.cpp|../lib/base.hpp"
  "a folder that is no module|refused|src/tools/probe.cpp|util/text.hpp"
  "util reaching up into lib in angle brackets|refused|src/util/paths.cpp|<lib/app_state.hpp>"
  "lib using platform in angle brackets|accepted|src/lib/run.cpp|<platform/os.hpp>"
  "a link no file of its module includes|refused|cmake/modules.cmake|list(APPEND QUORVANE_MODULE_USES_ping platform)"
  "a link its module includes in angle brackets only|accepted|cmake/modules.cmake|list(APPEND QUORVANE_MODULE_USES_ping platform)|src/ping/protocol.cpp|<platform/os.hpp>"
  "a module's DEPS naming another module's library|refused|CMakeLists.txt|quorvane_module(ping DEPS qv_util)"
  "a module's library on a later line of DEPS|refused|CMakeLists.txt|quorvane_module(install DEPS PkgConfig::LIBZIP\n  qv_config PkgConfig::LIBARCHIVE)"
  "a module's DEPS naming outside libraries only|accepted|CMakeLists.txt|quorvane_module(platform DEPS qv_build_info\n  Threads::Threads)")

# The tree every case starts from: the table, an empty CMakeLists.txt and one use of each link.
function(write_base_tree tree)
  file(REMOVE_RECURSE "${tree}")
  configure_file(${modules_table} "${tree}/cmake/modules.cmake" COPYONLY)
  file(WRITE "${tree}/CMakeLists.txt" "")
  foreach(module IN LISTS QUORVANE_MODULES)
    set(folder "${tree}/src/${module}")
    if(module STREQUAL "main")
      set(folder "${tree}/src")
    endif()
    foreach(used IN LISTS QUORVANE_MODULE_USES_${module})
      string(MAKE_C_IDENTIFIER "${used}" used_name)
      file(WRITE "${tree}/src/${used}/base.hpp" "#pragma once\n")
      file(WRITE "${folder}/uses_${used_name}.hpp" "#pragma once\n\n#include \"${used}/base.hpp\"\n")
    endforeach()
  endforeach()
endfunction()

function(add_to_tree tree file text)
  if(NOT file MATCHES "^src/")
    file(APPEND "${tree}/${file}" "${text}\n")
  elseif(text MATCHES "^<")
    file(APPEND "${tree}/${file}" "#include <string>\n\n#include ${text}\n")
  else()
    file(APPEND "${tree}/${file}" "#include <string>\n\n#include \"${text}\"\n")
  endif()
endfunction()

set(failures "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(POP_FRONT fields name expected)
  list(GET fields 0 named_file)
  math(EXPR index "${index} + 1")
  set(tree "${WORK}/${index}")
  write_base_tree("${tree}")
  while(fields)
    list(POP_FRONT fields file text)
    add_to_tree("${tree}" "${file}" "${text}")
  endwhile()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${tree} -P "${CHECK}"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${err}" "${named_file}:" named)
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
