# kavrel_version: an interface target whose header KavrelVersion.h names the version and licence.
# Only the programs' main files and the two windows that show the version text (the main window's
# caption, the debug window's file head) include it, so a new version rebuilds only them.
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${PROJECT_BINARY_DIR}/generated/KavrelVersion.h @ONLY)
add_library(kavrel_version INTERFACE)
target_include_directories(kavrel_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
# The date of this version's release, for the manual pages, the AppStream release list and the
# package's changelog (ISO 8601).
set(KAVREL_RELEASE_DATE 2026-12-17)
# The day this program was built (UTC; SOURCE_DATE_EPOCH when set, so a package build is
# reproducible). The receiver's date is never corrected to a day before it (core/TimeCode.h): a
# program cannot run before it was built. Written only when the day changes, so only the one file
# that includes it is compiled again.
string(TIMESTAMP KAVREL_BUILD_DATE "%Y-%m-%d" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildDate.h.in ${PROJECT_BINARY_DIR}/generated/KavrelBuildDate.h @ONLY)
target_include_directories(kavrel_options INTERFACE ${PROJECT_BINARY_DIR}/generated)
