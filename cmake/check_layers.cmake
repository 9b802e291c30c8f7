cmake_minimum_required(VERSION 3.25)
# Refuses an include that points up a layer, and two units that include each other through any
# chain. Run as a test (ctest -R layering) or by hand:
#   cmake -DSRC=src -P cmake/check_layers.cmake
# Each folder may include itself and the folders listed for it; tests may also include testing/.
# The link enforces the same order (each library lists only lower ones); this also catches
# header-only uses the linker never sees. A unit is a header with its implementation
# (folder/name.h, folder/name.cc); tests and test data are left out of the loop check, since a
# test may include whatever its case needs.
set(layers
  "base:"
  "platform:base"
  "rules:base"
  "metadata:base"
  "events:base platform"
  "store:base platform rules metadata events"
  "context:base platform rules metadata events store"
  "bridge:base platform rules metadata events store context"
  "capture/core:base platform rules metadata events store context bridge"
  "capture/probes:base platform rules metadata events store context bridge capture/core"
  "capture/meeting:base platform rules metadata events store context bridge capture/core capture/probes"
  "capture/segment:base platform rules metadata events store context bridge capture/core capture/probes capture/meeting"
  "capture/tick:base platform rules metadata events store context bridge capture/core capture/probes capture/meeting capture/segment"
  "capture/supervisor:base platform rules metadata events store context bridge capture/core capture/probes capture/meeting capture/segment capture/tick"
  "activity:base platform rules metadata events store context bridge capture"
  "views:base platform rules metadata events store context bridge capture activity"
  "commands:base platform rules metadata events store context bridge capture activity views"
  "bridge_server:base platform rules metadata events store context bridge capture activity views commands"
  "shell:base platform rules metadata events store context bridge capture activity views commands bridge_server"
  "app:base platform rules metadata events store context bridge capture activity views commands bridge_server shell"
  "shell_gtk:base platform rules metadata events store context bridge capture activity views commands bridge_server shell app"
  "desktop:base platform rules metadata events store context bridge capture activity views commands bridge_server shell app shell_gtk"
  "host:base platform"
  "host/program:base platform host")

# A relative SRC is read from the folder cmake was started in.
file(REAL_PATH "${SRC}" SRC BASE_DIRECTORY "$ENV{PWD}")

set(failures 0)
set(known_folders)
foreach(entry ${layers})
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(APPEND known_folders ${folder})
  list(LENGTH parts n)
  set(allowed ${folder})
  if(n GREATER 1)
    list(GET parts 1 lower)
    string(REPLACE " " ";" lower "${lower}")
    list(APPEND allowed ${lower})
  endif()
  file(GLOB files ${SRC}/${folder}/*.h ${SRC}/${folder}/*.cc ${SRC}/${folder}/testdata/*.cc)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^#include \"[a-z_/]+\\.(h|inc)\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z_/]+)/[a-z_]+\\.(h|inc)\".*" "\\1" target "${line}")
      set(ok FALSE)
      foreach(a ${allowed})
        if(target STREQUAL a OR target MATCHES "^${a}/")
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok AND target STREQUAL "testing" AND file MATCHES "(_test\\.cc|/testdata/)")
        set(ok TRUE)
      endif()
      if(NOT ok)
        message(SEND_ERROR "${file}: ${line} points up from ${folder}")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

# A folder with sources that no entry names would escape the check above.
file(GLOB_RECURSE all_sources RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cc)
foreach(file ${all_sources})
  get_filename_component(folder ${file} DIRECTORY)
  if(folder MATCHES "^(testing|dev)(/|$)" OR folder MATCHES "/(testdata|integration)$")
    continue()
  endif()
  if(NOT folder IN_LIST known_folders)
    message(SEND_ERROR "${SRC}/${file}: its folder ${folder} has no place in the layer order")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# The include graph between units: unit_deps_<unit> lists the other units a unit's header or
# implementation includes.
set(units)
foreach(file ${all_sources})
  if(file MATCHES "(_test\\.cc|/testdata/|^testing/)")
    continue()
  endif()
  string(REGEX REPLACE "\\.(h|cc)$" "" unit "${file}")
  string(MD5 id "${unit}")
  if(NOT DEFINED unit_known_${id})
    set(unit_known_${id} TRUE)
    set(unit_deps_${id})
    list(APPEND units ${unit})
  endif()
  file(STRINGS ${SRC}/${file} includes REGEX "^#include \"[a-z_/]+\\.h\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([a-z_/]+)\\.h\".*" "\\1" target "${line}")
    if(target STREQUAL unit)
      continue()
    endif()
    list(APPEND unit_deps_${id} ${target})
  endforeach()
endforeach()

# Takes away, pass after pass, every unit whose includes are all taken away already; what stays
# lies on a loop or leads into one.
set(remaining ${units})
foreach(unit ${units})
  string(MD5 id "${unit}")
  set(unit_left_${id} TRUE)
endforeach()
set(changed TRUE)
while(changed)
  set(changed FALSE)
  set(next)
  foreach(unit ${remaining})
    string(MD5 id "${unit}")
    set(blocked FALSE)
    foreach(dep ${unit_deps_${id}})
      string(MD5 dep_id "${dep}")
      if(unit_left_${dep_id})
        set(blocked TRUE)
        break()
      endif()
    endforeach()
    if(blocked)
      list(APPEND next ${unit})
    else()
      set(unit_left_${id} FALSE)
      set(changed TRUE)
    endif()
  endforeach()
  set(remaining ${next})
endwhile()

# Names one loop: from a unit that stays, follow includes that stay until one comes round again.
if(remaining)
  list(GET remaining 0 unit)
  set(path)
  while(NOT unit IN_LIST path)
    list(APPEND path ${unit})
    string(MD5 id "${unit}")
    foreach(dep ${unit_deps_${id}})
      string(MD5 dep_id "${dep}")
      if(unit_left_${dep_id})
        set(unit ${dep})
        break()
      endif()
    endforeach()
  endwhile()
  list(FIND path ${unit} start)
  list(SUBLIST path ${start} -1 loop)
  list(APPEND loop ${unit})
  list(JOIN loop " -> " loop_text)
  list(LENGTH remaining stuck)
  message(SEND_ERROR "units include each other in a loop: ${loop_text} "
                     "(${stuck} unit(s) on or behind a loop)")
  math(EXPR failures "${failures} + 1")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layering fault(s)")
endif()
