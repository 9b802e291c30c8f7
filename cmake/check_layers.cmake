cmake_minimum_required(VERSION 3.25)
# Refuses an include that points up a layer. Run as a test (ctest -R layering) or by hand:
#   cmake -DSRC=src -P cmake/check_layers.cmake
# Each folder may include itself and the folders listed for it; tests may also include testing/.
# The link enforces the same order (each library lists only lower ones); this also catches
# header-only uses the linker never sees.
set(layers
  "base:"
  "platform:base"
  "rules:base"
  "store:base platform rules"
  "context:base platform rules store"
  "bridge:base platform rules store context"
  "capture/core:base platform rules store context bridge"
  "capture/probes:base platform rules store context bridge capture/core"
  "capture/meeting:base platform rules store context bridge capture/core capture/probes"
  "capture/segment:base platform rules store context bridge capture/core capture/probes capture/meeting"
  "capture/tick:base platform rules store context bridge capture/core capture/probes capture/meeting capture/segment"
  "capture/supervisor:base platform rules store context bridge capture/core capture/probes capture/meeting capture/segment capture/tick"
  "activity:base platform rules store context bridge capture"
  "views:base platform rules store context bridge capture activity"
  "bridge/server:base platform rules store context bridge capture activity views"
  "commands:base platform rules store context bridge capture activity views"
  "shell:base platform rules store context bridge capture activity views commands"
  "app:base platform rules store context bridge capture activity views commands shell"
  "shell_gtk:base platform rules store context bridge capture activity views commands shell app"
  "desktop:base platform rules store context bridge capture activity views commands shell app shell_gtk"
  "host:base platform")

set(failures 0)
foreach(entry ${layers})
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 folder)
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
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) point up a layer")
endif()
