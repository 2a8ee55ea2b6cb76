# The layers of the source tree and the check that keeps them apart.
#
# A layer is a folder under src/ ("x/ui" for the windows of x), built as the library kavrel_<layer>
# with "/" as "_" (core/ui: kavrel_core_ui). Each row of the table names the layers a layer uses
# directly; what those use, it may use too (core/ui uses core, so it may include link's headers).
# Every target is compiled with the same src/ include folder, so without this check a lower layer
# could include a higher one's header and only the linker would notice, if at all.
#
# kavrel_check_layers(), run once every library is defined, checks each library of a row:
# - its link libraries, through any chain: none belongs to a layer it may not use;
# - the #include "<folder>/..." lines of its sources: none names a layer it may not use, nor a
#   folder of src/ that has no row (a new layer gets its row before anything includes it).
# Configuring stops with every violation, each naming the library or the file and line, and the
# layer it must not use.
include_guard(GLOBAL)

# kavrel_layer(<layer> [USES <layers>...]): one row of the table.
function(kavrel_layer layer)
  cmake_parse_arguments(ARG "" "" "USES" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KAVREL_LAYERS ${layer})
  set_property(GLOBAL PROPERTY KAVREL_LAYER_USES_${layer} ${ARG_USES})
endfunction()

# The table, lowest layers first.
kavrel_layer(base)
kavrel_layer(sky)
kavrel_layer(widgets)
kavrel_layer(scan USES base)
kavrel_layer(charts USES base)
kavrel_layer(charts/ui USES charts)
kavrel_layer(stability USES base)
kavrel_layer(stability/ui USES stability charts/ui widgets)
kavrel_layer(displays USES base sky)
kavrel_layer(displays/ui USES displays charts/ui widgets)
kavrel_layer(link USES base scan)
kavrel_layer(link/ui USES link widgets)
# net uses base only; "core" is the one known exception, to go when the time-server outputs take a
# sample of their own instead of including the session's (core/TimeFeed.h).
kavrel_layer(net USES base core)
kavrel_layer(core USES base scan link sky net)
kavrel_layer(core/ui USES core link/ui charts/ui widgets)
kavrel_layer(app USES base)

# kavrel_layer_target(<layer> <out>): the library of a layer.
function(kavrel_layer_target layer out)
  string(REPLACE "/" "_" name "${layer}")
  set(${out} kavrel_${name} PARENT_SCOPE)
endfunction()

# kavrel_layer_may_use(<layer> <out>): the layer itself and every layer it may use, through its rows.
function(kavrel_layer_may_use layer out)
  set(found ${layer})
  set(queue ${layer})
  while(queue)
    list(POP_FRONT queue current)
    get_property(uses GLOBAL PROPERTY KAVREL_LAYER_USES_${current})
    foreach(used IN LISTS uses)
      if(NOT used IN_LIST found)
        list(APPEND found ${used})
        list(APPEND queue ${used})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# kavrel_reached_libraries(<target> <out>): the kavrel_ libraries target links, through any chain.
function(kavrel_reached_libraries target out)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(kind ${current} TYPE)
    if(kind STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${current} LINK_LIBRARIES)
    endif()
    foreach(link IN LISTS links)
      if(link MATCHES "^kavrel_" AND NOT link IN_LIST seen)
        list(APPEND seen ${link})
        list(APPEND queue ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# kavrel_include_layer(<path> <out>): the layer an include path names ("core/ui/MainUnit.h":
# core/ui, "core/Session.h": core), the src/ folder it names when that has no row ("attic/x.h":
# attic, then <out>_UNKNOWN is true), or empty for a header from elsewhere (Qt, the standard
# library, a generated header).
function(kavrel_include_layer path out)
  set(${out} "" PARENT_SCOPE)
  set(${out}_UNKNOWN FALSE PARENT_SCOPE)
  if(NOT path MATCHES "^([^/]+)/(([^/]+)/)?")
    return()
  endif()
  set(folder ${CMAKE_MATCH_1})
  set(below ${CMAKE_MATCH_3})
  get_property(layers GLOBAL PROPERTY KAVREL_LAYERS)
  if(below STREQUAL "ui" AND "${folder}/ui" IN_LIST layers)
    set(${out} ${folder}/ui PARENT_SCOPE)
  elseif(folder IN_LIST layers)
    set(${out} ${folder} PARENT_SCOPE)
  elseif(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${folder})
    set(${out} ${folder} PARENT_SCOPE)
    set(${out}_UNKNOWN TRUE PARENT_SCOPE)
  endif()
endfunction()

# kavrel_check_layer_includes(<layer> <out> <files>...): appends to <out> one line for every
# include in files that names a layer <layer> may not use or a src/ folder without a row.
function(kavrel_check_layer_includes layer out)
  set(problems ${${out}})
  kavrel_layer_may_use(${layer} allowed)
  list(REMOVE_ITEM allowed ${layer})
  list(JOIN allowed " " allowed_text)
  if(NOT allowed_text)
    set(allowed_text "nothing")
  endif()
  set(include_line "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
  foreach(file IN LISTS ARGN)
    file(STRINGS ${file} includes REGEX "${include_line}")
    if(NOT includes)
      continue()
    endif()
    file(READ ${file} text)
    file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
    foreach(include IN LISTS includes)
      string(REGEX MATCH "${include_line}" matched "${include}")
      set(path ${CMAKE_MATCH_1})
      kavrel_include_layer(${path} used)
      if(NOT used OR used STREQUAL layer)
        continue()
      endif()
      if(used_UNKNOWN)
        set(why "src/${used} has no row in the layer table (cmake/Layers.cmake)")
      elseif(NOT used IN_LIST allowed)
        set(why "layer ${layer} may not use ${used} (it may use: ${allowed_text})")
      else()
        continue()
      endif()
      # The line number: where the include line stands at the start of a line.
      string(FIND "\n${text}" "\n${include}" at)
      string(SUBSTRING "${text}" 0 ${at} before)
      string(REGEX MATCHALL "\n" breaks "${before}")
      list(LENGTH breaks line)
      math(EXPR line "${line} + 1")
      list(APPEND problems "${shown}:${line}: includes \"${path}\": ${why}")
    endforeach()
  endforeach()
  set(${out} ${problems} PARENT_SCOPE)
endfunction()

# kavrel_check_layers(): checks the links and includes of every library of the table that this
# build defines, and stops the configuration with the list of violations if there is any.
function(kavrel_check_layers)
  get_property(layers GLOBAL PROPERTY KAVREL_LAYERS)
  set(layer_targets)
  foreach(layer IN LISTS layers)
    kavrel_layer_target(${layer} target)
    list(APPEND layer_targets ${target})
  endforeach()
  set(problems)
  foreach(layer IN LISTS layers)
    kavrel_layer_target(${layer} target)
    if(NOT TARGET ${target})
      continue()
    endif()
    kavrel_layer_may_use(${layer} allowed)
    set(others ${allowed})
    list(REMOVE_ITEM others ${layer})
    list(JOIN others " " allowed_text)
    if(NOT allowed_text)
      set(allowed_text "nothing")
    endif()
    # Links.
    kavrel_reached_libraries(${target} reached)
    foreach(library IN LISTS reached)
      list(FIND layer_targets ${library} index)
      if(index LESS 0)
        continue()  # not a layer: the build options, the version header
      endif()
      list(GET layers ${index} used)
      if(NOT used IN_LIST allowed)
        list(APPEND problems
             "${target} reaches ${library} through its link libraries: layer ${layer} may not use ${used} (it may use: ${allowed_text})")
      endif()
    endforeach()
    # Includes of the sources in the source tree (not moc's, rcc's or other generated files).
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(files)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.(h|hpp|cpp|cc)$" OR source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
      string(FIND "${source}" "${PROJECT_SOURCE_DIR}/src/" in_tree)
      if(in_tree EQUAL 0 AND EXISTS ${source})
        list(APPEND files ${source})
      endif()
    endforeach()
    kavrel_check_layer_includes(${layer} problems ${files})
  endforeach()
  if(problems)
    list(JOIN problems "\n  " listed)
    message(FATAL_ERROR "Layer check failed (the table is in cmake/Layers.cmake):\n  ${listed}")
  endif()
endfunction()
