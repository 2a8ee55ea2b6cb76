# Project-wide build helpers. Every target links kavrel_options, which carries the
# warning flags and, in sanitizer builds, the sanitizer flags.

add_library(kavrel_options INTERFACE)
target_compile_options(kavrel_options INTERFACE -Wall -Wextra)
target_include_directories(kavrel_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kavrel_options INTERFACE Threads::Threads)

if(KAVREL_SANITIZE STREQUAL "address")
  target_compile_options(kavrel_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                  -fno-sanitize-recover=undefined)
  target_link_options(kavrel_options INTERFACE -fsanitize=address,undefined)
elseif(KAVREL_SANITIZE STREQUAL "thread")
  target_compile_options(kavrel_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(kavrel_options INTERFACE -fsanitize=thread)
elseif(NOT KAVREL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KAVREL_SANITIZE must be empty, address or thread")
else()
  # The hardening Debian builds its packages with: checked string and memory functions (they need
  # the optimiser) and every library symbol bound at start, so that the relocation table is
  # read-only from then on.
  target_compile_definitions(kavrel_options INTERFACE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  target_link_options(kavrel_options INTERFACE LINKER:-z,relro LINKER:-z,now)
endif()

# Build speed (the first build of a fresh clone is what a newcomer waits for).
# The windows spend most of their compile time in Qt's headers: qcustomplot.h alone pulls in all
# of Qt Widgets and Print Support. One precompiled header holds them, made once and reused by every
# windows library, the program and the widget tests (kavrel_use_qt_pch). The logic libraries are
# many small files that each parse the same standard headers: compiled several to a unit.
option(KAVREL_PCH "Precompiled Qt and QCustomPlot header for the windows" ON)
option(KAVREL_UNITY "Compile the logic libraries a few files to a unit" ON)
set(KAVREL_UNITY_BATCH 8 CACHE STRING "Source files per unit in the unity build")
if(KAVREL_PCH AND KAVREL_BUILD_UI)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/QtPch.cpp
       CONTENT "// Holds the precompiled Qt header (cmake/Kavrel.cmake).\n")
  add_library(kavrel_qt_pch OBJECT ${PROJECT_BINARY_DIR}/generated/QtPch.cpp)
  target_link_libraries(kavrel_qt_pch PRIVATE kavrel_options Qt6::Widgets Qt6::PrintSupport Qt6::Svg
                        QCustomPlotQt6::QCustomPlotQt6)
  target_precompile_headers(kavrel_qt_pch PRIVATE <qcustomplot.h> <QtWidgets/QtWidgets> <QtSvg/QSvgGenerator>
                            <string> <vector> <memory> <functional>)
endif()

# kavrel_use_qt_pch(<target>): compile <target> with the shared precompiled Qt header. A target
# whose flags differ (other macros, sanitizers) still builds: the compiler then ignores it.
function(kavrel_use_qt_pch target)
  if(TARGET kavrel_qt_pch)
    target_precompile_headers(${target} REUSE_FROM kavrel_qt_pch)
  endif()
endfunction()

# The libraries of many small files that compile together cleanly. Not the stability library (few
# files, each heavy in headers of its own, and file-local types that a shared unit would expose) nor
# the simulator's (file-local names that clash).
set(kavrel_unity_targets kavrel_base kavrel_scan kavrel_record kavrel_link kavrel_core kavrel_displays)

# kavrel_unity(<target>): compile the sources of <target> KAVREL_UNITY_BATCH to a unit, where it
# is one of kavrel_unity_targets.
function(kavrel_unity target)
  if(KAVREL_UNITY AND target IN_LIST kavrel_unity_targets)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KAVREL_UNITY_BATCH})
  endif()
endfunction()

# kavrel_logic_library(<name> [DEPS <targets>...])
# The Qt-free library of a subsystem: every .cpp directly in the calling folder.
function(kavrel_logic_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(sources)
    add_library(${name} STATIC ${sources} ${headers})
    target_link_libraries(${name} PUBLIC kavrel_options ${ARG_DEPS})
    kavrel_unity(${name})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE kavrel_options ${ARG_DEPS})
  endif()
endfunction()

# kavrel_widgets_library(<name> [DEPS <targets>...])
# The windows of a subsystem: every .cpp in the ui/ folder beside the logic, with moc.
function(kavrel_widgets_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT KAVREL_BUILD_UI)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h)
  file(GLOB resources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.qrc)
  if(sources)
    add_library(${name} STATIC ${sources} ${headers} ${resources})
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
    target_link_libraries(${name} PUBLIC kavrel_options ${ARG_DEPS}
                          Qt6::Widgets Qt6::PrintSupport Qt6::Svg QCustomPlotQt6::QCustomPlotQt6)
    kavrel_use_qt_pch(${name})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE kavrel_options ${ARG_DEPS})
  endif()
endfunction()

# kavrel_test(<name> SOURCES_GLOB <dir> [LABELS <labels>...] [DEPS <targets>...] [UI [NO_QT_PCH]])
# One GoogleTest executable per subsystem; each test case becomes a CTest test.
# UI tests run on the offscreen platform with a QApplication (tests/support/QtTestMain.cpp).
# NO_QT_PCH: a UI test of Qt Widgets alone, which the compiler would refuse the shared precompiled
# header for (it is made with the macros of Print Support and Svg as well).
function(kavrel_test name)
  cmake_parse_arguments(ARG "UI;NO_QT_PCH" "DIR" "LABELS;DEPS" ${ARGN})
  if(ARG_UI AND NOT KAVREL_BUILD_UI)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*Test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE kavrel_options kavrel_test_support ${ARG_DEPS} GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    KAVREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KAVREL_BINARY_DIR="${PROJECT_BINARY_DIR}"
    KAVREL_CAPTURES_DIR="${PROJECT_SOURCE_DIR}/tests/data/captures")
  if(ARG_UI)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/QtTestMain.cpp)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
    if(NOT ARG_NO_QT_PCH)
      kavrel_use_qt_pch(${name})
    endif()
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  # Discovered tests take one label: a list would be split into further property words.
  list(LENGTH ARG_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "kavrel_test(${name}): give one label")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
