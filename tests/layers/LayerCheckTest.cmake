# The layer check (cmake/Layers.cmake, with the project's own table) over small fixture trees, each
# configured as a project of its own: a tree that keeps the layers configures, and each planted
# violation stops the configuration with a message naming the file and line, or the library, and
# the layer it must not use.
#
#   cmake -DKAVREL_SOURCE_DIR=<source tree> -DWORK_DIR=<scratch folder> -DGENERATOR=<generator>
#         -P LayerCheckTest.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required KAVREL_SOURCE_DIR WORK_DIR GENERATOR)
  if(NOT ${required})
    message(FATAL_ERROR "LayerCheckTest.cmake needs -D${required}=...")
  endif()
endforeach()

# Each folder of the fixture's src/ ("x", "x/ui") becomes the interface library of its layer with
# the headers and sources in it; links.cmake adds the case's link libraries.
set(fixture_project [=[
cmake_minimum_required(VERSION 3.25)
project(LayerFixture LANGUAGES NONE)
include(@KAVREL_SOURCE_DIR@/cmake/Layers.cmake)
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}/src src/* src/*/ui)
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${folder})
    file(GLOB files ${PROJECT_SOURCE_DIR}/src/${folder}/*.h ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
    kavrel_layer_target(${folder} target)
    add_library(${target} INTERFACE ${files})
  endif()
endforeach()
include(links.cmake OPTIONAL)
kavrel_check_layers()
]=])
string(CONFIGURE "${fixture_project}" fixture_project @ONLY)

set(failed)

# fixture(<case> <path> <text> [<path> <text>]...): a fresh tree for <case> with these files.
function(fixture case)
  file(REMOVE_RECURSE ${WORK_DIR}/${case})
  file(WRITE ${WORK_DIR}/${case}/CMakeLists.txt "${fixture_project}")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args path text)
    file(WRITE ${WORK_DIR}/${case}/${path} "${text}")
  endwhile()
endfunction()

# expect(<case> PASSES | FAILS <pattern>...): configures <case>; a failing one must print every
# pattern (regular expressions).
function(expect case outcome)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/${case} -B ${WORK_DIR}/${case}/build -G ${GENERATOR}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages; one line per violation is easier to match.
  string(REGEX REPLACE "\n  +" " " said "${err}")
  set(ok TRUE)
  if(outcome STREQUAL "PASSES")
    if(NOT result EQUAL 0)
      set(ok FALSE)
    endif()
  else()
    if(result EQUAL 0)
      set(ok FALSE)
    endif()
    foreach(pattern IN LISTS ARGN)
      if(NOT said MATCHES "${pattern}")
        message("  ${case}: missing \"${pattern}\"")
        set(ok FALSE)
      endif()
    endforeach()
  endif()
  if(ok)
    message("ok      ${case}")
  else()
    message("FAILED  ${case} (configure returned ${result}):\n${err}")
    set(failed ${failed} ${case} PARENT_SCOPE)
  endif()
endfunction()

# Every include that the table allows, directly or through a row, a commented-out include of a
# higher layer, and headers from elsewhere.
fixture(clean
  src/base/Clock.h "#pragma once\n#include <chrono>\n"
  src/net/Outputs.h "#pragma once\n#include <vector>\n#include \"base/Clock.h\"\n// #include \"core/Session.h\"\n"
  src/core/Session.h "#pragma once\n#include \"net/Outputs.h\"\n#include \"link/Port.h\"\n#include \"core/Alarms.h\"\n"
  src/core/ui/MainUnit.h "#include <QWidget>\n#include \"KavrelVersion.h\"\n#include \"core/Session.h\"\n#include \"scan/Scanner.h\"\n#include \"link/ui/DebugUnit.h\"\n#include \"widgets/WindowPlacement.h\"\n"
  src/displays/ui/PolarUnit.cpp "#include \"displays/ui/PolarUnit.h\"\n#include \"sky/Satellites.h\"\n#include \"charts/ui/TimeChart.h\"\n#include \"charts/ChartCsv.h\"\n")
file(WRITE ${WORK_DIR}/clean/links.cmake
  "target_link_libraries(kavrel_net INTERFACE kavrel_base)\n"
  "target_link_libraries(kavrel_core INTERFACE kavrel_net)\n"
  "target_link_libraries(kavrel_core_ui INTERFACE kavrel_core kavrel_version)\n")
expect(clean PASSES)

# A lower layer includes neither a higher one nor the windows of another. Line numbers count from 1,
# and the commented-out copy above is not the one reported.
fixture(includes_upwards
  src/scan/Scanner.h "// #include \"core/TimeFeed.h\"\n#pragma once\n#include \"core/TimeFeed.h\"\n\n#include \"base/Clock.h\"\n\n  #  include \"link/ui/CommandUnit.h\"\n")
expect(includes_upwards FAILS
  "src/scan/Scanner.h:3: includes \"core/TimeFeed.h\": layer scan may not use core \\(it may use: base\\)"
  "src/scan/Scanner.h:7: includes \"link/ui/CommandUnit.h\": layer scan may not use link/ui")

# The time-server outputs sit below the session that feeds them.
fixture(net_includes_core
  src/net/Outputs.h "#pragma once\n#include \"base/Clock.h\"\n#include \"core/TimeFeed.h\"\n")
expect(net_includes_core FAILS
  "src/net/Outputs.h:3: includes \"core/TimeFeed.h\": layer net may not use core \\(it may use: base\\)")

# A layer's logic does not include its own windows, and a window layer does not include the windows
# above it, with angle brackets as well.
fixture(windows_upwards
  src/core/Session.cpp "#include \"core/Session.h\"\n#include \"core/ui/MainUnit.h\"\n"
  src/charts/ui/TimeChart.h "#pragma once\n#include <displays/ui/PolarUnit.h>\n")
expect(windows_upwards FAILS
  "src/core/Session.cpp:2: includes \"core/ui/MainUnit.h\": layer core may not use core/ui"
  "src/charts/ui/TimeChart.h:2: includes \"displays/ui/PolarUnit.h\": layer charts/ui may not use displays/ui")

# A folder of src/ that the table does not know is refused until it has its row.
fixture(folder_without_row
  src/attic/Old.h "#pragma once\n"
  src/base/Clock.h "#pragma once\n#include \"attic/Old.h\"\n")
expect(folder_without_row FAILS "src/base/Clock.h:2: includes \"attic/Old.h\": src/attic has no row in the layer table")

# A link library, however deep in the chain, counts without any include.
fixture(link_chain
  src/stability/Record.h "#pragma once\n"
  src/stability/ui/StatUnit.h "#pragma once\n"
  src/widgets/WindowPlacement.h "#pragma once\n"
  src/link/Port.h "#pragma once\n")
file(WRITE ${WORK_DIR}/link_chain/links.cmake
  "target_link_libraries(kavrel_stability_ui INTERFACE kavrel_stability kavrel_widgets)\n"
  "target_link_libraries(kavrel_widgets INTERFACE kavrel_link)\n")
expect(link_chain FAILS
  "kavrel_widgets reaches kavrel_link through its link libraries: layer widgets may not use link \\(it may use: nothing\\)"
  "kavrel_stability_ui reaches kavrel_link through its link libraries: layer stability/ui may not use link")

if(failed)
  message(FATAL_ERROR "layer check cases failed: ${failed}")
endif()
