# Install rules and the Debian package (cpack -G DEB in the build folder, or scripts/package.sh).
#   bin/                      kavrel, kavrel-tool, kavrel-sim
#   share/applications/       kavrel.desktop (the desktop menu entry)
#   share/icons/hicolor/      kavrel.svg and PNG sizes made from it at build time
#   share/doc/kavrel/         README.md, LICENSE, copyright, docs/
#   share/doc/kavrel/examples kavrel-record.service and kavrel-record@.service (systemd units for the
#                             recorder, to adapt), kavrel-alerts.yml (Prometheus alerting rules),
#                             kavrel-grafana-dashboard.json (a Grafana dashboard)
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

# The Debian package. dpkg-shlibdeps works out the library packages from the programs. The X11
# platform plugin that Qt loads at run time comes with libqt6gui6 on Debian 12, so nothing is added
# by hand.
set(CPACK_PACKAGE_NAME "kavrel")
set(CPACK_PACKAGE_VENDOR "the Kavrel developers")
set(CPACK_PACKAGE_CONTACT "the Kavrel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor for GPS-disciplined frequency and time references")
set(CPACK_PACKAGE_DESCRIPTION
    "Kavrel polls a GPS-disciplined frequency reference (HP/Agilent/Symmetricom Z38xx and 58503, Trimble \
UCCM-P, Jackson Labs, Mtron) over RS-232 with SCPI commands, draws PPS TI and EFC, keeps weekly data \
files, logs state changes and computes time-stability measures. Includes kavrel-tool (command-line \
companion) and kavrel-sim (receiver simulator).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
