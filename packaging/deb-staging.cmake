# Run by CPack on the package's files after it staged them and before it builds the package
# (CPACK_PRE_BUILD_SCRIPTS). A Debian system keeps the licence text in /usr/share/common-licenses,
# which the copyright file names, so the package leaves out the copy an install from source has.
file(GLOB_RECURSE licence_copies "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/kavrel/LICENSE")
if(NOT licence_copies)
  message(FATAL_ERROR "deb-staging.cmake: no share/doc/kavrel/LICENSE under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
file(REMOVE ${licence_copies})
