# Install rules and the Debian package (cpack -G DEB in the build folder, or scripts/package.sh).
#   bin/                      kavrel, kavrel-tool, kavrel-sim
#   share/applications/       kavrel.desktop (the desktop menu entry)
#   share/icons/hicolor/      kavrel.svg and PNG sizes made from it at build time
#   share/doc/kavrel/         README.md, LICENSE, copyright, docs/
#   share/doc/kavrel/examples kavrel-record.service and kavrel-record@.service (systemd units for the
#                             recorder, to adapt), kavrel-alerts.yml (Prometheus alerting rules),
#                             kavrel-grafana-dashboard.json (a Grafana dashboard)
#   share/doc/kavrel/         changelog.gz (the release list, as Debian packages carry it)
#   share/man/man1/           kavrel.1.gz, kavrel-tool.1.gz, kavrel-sim.1.gz
#   share/metainfo/           org.kavrel.kavrel.metainfo.xml (AppStream: software centres)
#   share/bash-completion/completions/  kavrel, and kavrel-tool and kavrel-sim as links to it
# The program finds its documentation at ../share/doc/kavrel from its own folder, and an installed
# copy keeps its files in the user's data folder (src/app/StartUp.h).

include(GNUInstallDirs)
# Fixed, not GNUInstallDirs' DOCDIR (named after the project, and often set in the cache before this
# file runs): the program looks for its documentation exactly here.
set(kavrel_docdir ${CMAKE_INSTALL_DATADIR}/doc/kavrel)

set(kavrel_packaging ${PROJECT_SOURCE_DIR}/packaging)

foreach(program kavrel kavrel-tool kavrel-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # A stripped install (the package) also drops the compiler's notes, as Debian's dh_strip does.
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
    endif()")
  endif()
endforeach()

install(FILES ${kavrel_packaging}/kavrel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${kavrel_packaging}/kavrel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The PNG sizes of the icon, drawn from the SVG by rsvg-convert (librsvg2-bin).
find_program(KAVREL_RSVG_CONVERT rsvg-convert)
set(KAVREL_ICON_SIZES 16 24 32 48 64 128 256)
if(KAVREL_RSVG_CONVERT)
  set(icon_pngs)
  foreach(size ${KAVREL_ICON_SIZES})
    set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/kavrel.png)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
                       COMMAND ${KAVREL_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${kavrel_packaging}/kavrel.svg
                       DEPENDS ${kavrel_packaging}/kavrel.svg
                       COMMENT "Icon ${size}x${size}"
                       VERBATIM)
    list(APPEND icon_pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(kavrel_icons ALL DEPENDS ${icon_pngs})
else()
  message(WARNING "rsvg-convert not found (Debian package librsvg2-bin): only the SVG icon is installed")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${kavrel_packaging}/copyright
        DESTINATION ${kavrel_docdir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${kavrel_docdir}/docs)
# The recorder's systemd unit is an example, not an installed service: it names a device, a user
# and a folder that each site sets for itself, so it goes where Debian packages keep such files,
# for the administrator to copy to /etc/systemd/system and adapt.
install(FILES ${kavrel_packaging}/kavrel-record.service ${kavrel_packaging}/kavrel-record@.service
              ${kavrel_packaging}/kavrel-alerts.yml ${kavrel_packaging}/kavrel-grafana-dashboard.json
        DESTINATION ${kavrel_docdir}/examples)
# The lintian notes that are wrong for this package, each with its reason.
install(FILES ${kavrel_packaging}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME kavrel)

# Who answers for the package (Debian's Maintainer field and changelog), where the project's pages
# and the README's pictures are published (the AppStream metadata links them for software centres).
# The defaults are placeholders until the project has an address of its own; a packager sets them.
set(KAVREL_MAINTAINER "Kavrel developers <kavrel@example.org>" CACHE STRING "Name <address> of the package's maintainer")
set(KAVREL_HOMEPAGE_URL "https://kavrel.example.org" CACHE STRING "The project's web page (AppStream metadata)")
set(KAVREL_SCREENSHOT_URL "${KAVREL_HOMEPAGE_URL}/docs/screenshots" CACHE STRING
    "Web folder of the README's screenshots (AppStream metadata)")

# Files compressed as Debian wants them: gzip -9 without a name or time stamp, so that a rebuild
# gives the same bytes.
find_program(KAVREL_GZIP gzip REQUIRED)
set(kavrel_generated ${PROJECT_BINARY_DIR}/packaging)
set(kavrel_docs_outputs)
function(kavrel_gzip input output)
  add_custom_command(OUTPUT ${output}
                     COMMAND sh -c "${KAVREL_GZIP} -9n -c \"$1\" > \"$2\"" gzip ${input} ${output}
                     DEPENDS ${input}
                     VERBATIM)
  set(kavrel_docs_outputs ${kavrel_docs_outputs} ${output} PARENT_SCOPE)
endfunction()

# The manual pages, with the version and its date filled in.
foreach(program kavrel kavrel-tool kavrel-sim)
  configure_file(${PROJECT_SOURCE_DIR}/man/${program}.1 ${kavrel_generated}/man/${program}.1 @ONLY)
  kavrel_gzip(${kavrel_generated}/man/${program}.1 ${kavrel_generated}/man/${program}.1.gz)
  install(FILES ${kavrel_generated}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The release list of a native Debian package (usr/share/doc/<package>/changelog.gz), dated in
# the RFC 5322 form Debian's changelog takes: the weekday by Zeller's rule.
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" date_ok "${KAVREL_RELEASE_DATE}")
set(year ${CMAKE_MATCH_1})
math(EXPR month "${CMAKE_MATCH_2}")
math(EXPR day "${CMAKE_MATCH_3}")
set(zyear ${year})
set(zmonth ${month})
if(month LESS 3)
  math(EXPR zmonth "${month} + 12")
  math(EXPR zyear "${year} - 1")
endif()
math(EXPR weekday "(${day} + (13 * (${zmonth} + 1)) / 5 + ${zyear} + ${zyear} / 4 - ${zyear} / 100 + ${zyear} / 400) % 7")
set(weekdays Sat Sun Mon Tue Wed Thu Fri)
list(GET weekdays ${weekday} weekday_name)
math(EXPR month_index "${month} - 1")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET months ${month_index} month_name)
set(KAVREL_CHANGELOG_DATE "${weekday_name}, ${CMAKE_MATCH_3} ${month_name} ${year} 12:00:00 +0000")
configure_file(${kavrel_packaging}/changelog.in ${kavrel_generated}/changelog @ONLY)
kavrel_gzip(${kavrel_generated}/changelog ${kavrel_generated}/changelog.gz)
install(FILES ${kavrel_generated}/changelog.gz DESTINATION ${kavrel_docdir})
add_custom_target(kavrel_docs ALL DEPENDS ${kavrel_docs_outputs})

# AppStream metadata. Its screenshots are the README's, with their captions, in the README's order.
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
string(REGEX MATCHALL "\\| *[^|!]+ !\\[[^]]*\\]\\(docs/screenshots/[^)]+\\)" shots "${readme}")
set(KAVREL_METAINFO_SCREENSHOTS "")
set(kind " type=\"default\"")
foreach(shot ${shots})
  string(REGEX REPLACE "^\\| *([^|!]*[^|! ]) *!.*$" "\\1" caption "${shot}")
  string(REGEX REPLACE "^.*\\(docs/screenshots/([^)]+)\\)$" "\\1" image "${shot}")
  string(APPEND KAVREL_METAINFO_SCREENSHOTS
         "    <screenshot${kind}>\n      <caption>${caption}</caption>\n"
         "      <image>${KAVREL_SCREENSHOT_URL}/${image}</image>\n    </screenshot>\n")
  set(kind "")
endforeach()
if(NOT shots)
  message(FATAL_ERROR "README.md: no screenshots found for the AppStream metadata")
endif()
configure_file(${kavrel_packaging}/org.kavrel.kavrel.metainfo.xml.in
               ${kavrel_generated}/org.kavrel.kavrel.metainfo.xml @ONLY)
install(FILES ${kavrel_generated}/org.kavrel.kavrel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Bash completion, found by bash-completion by the command's name: one script for the three, the
# other two names are links to it.
set(kavrel_completions ${kavrel_generated}/completions)
configure_file(${PROJECT_SOURCE_DIR}/completion/kavrel.bash ${kavrel_completions}/kavrel COPYONLY)
foreach(program kavrel-tool kavrel-sim)
  file(CREATE_LINK kavrel ${kavrel_completions}/${program} SYMBOLIC)
endforeach()
install(FILES ${kavrel_completions}/kavrel ${kavrel_completions}/kavrel-tool ${kavrel_completions}/kavrel-sim
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The Debian package. dpkg-shlibdeps works out the library packages from the programs. The X11
# platform plugin that Qt loads at run time comes with libqt6gui6 on Debian 12, so nothing is added
# by hand.
set(CPACK_PACKAGE_NAME "kavrel")
set(CPACK_PACKAGE_VENDOR "the Kavrel developers")
set(CPACK_PACKAGE_CONTACT "${KAVREL_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor for GPS-disciplined frequency and time references")
# The long description: lines of at most 79 characters, as Debian's control file wants them (CPack
# indents each line and turns an empty one into " .").
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Kavrel watches a GPS-disciplined frequency and time reference over its RS-232"
  "line: HP/Agilent/Symmetricom Z38xx and 58503, Trimble UCCM-P, Jackson Labs"
  "and Mtron units that speak SCPI. Every ten seconds it asks the receiver for"
  "the 1PPS time interval, the EFC value, the predicted holdover uncertainty,"
  "its state and its satellites."
  ""
  "The desktop program kavrel draws PPS TI and EFC against time, keeps weekly"
  "data files and logs of state changes and receiver errors, computes nine"
  "time-stability measures (Allan, modified Allan, Hadamard, total and Theo1"
  "deviations, TIE rms, MTIE and more), and shows the satellite sky plot, the"
  "C/N levels, EFC statistics and a large clock."
  ""
  "kavrel-tool records a receiver without windows, as a service with a"
  "Prometheus metrics page, and computes the stability measures of recorded"
  "files. kavrel-sim simulates a receiver for trying Kavrel without hardware.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KAVREL_HOMEPAGE_URL}")
set(CPACK_PRE_BUILD_SCRIPTS ${kavrel_packaging}/deb-staging.cmake)
include(CPack)
