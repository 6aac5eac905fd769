# Read by cpack for each package it makes, after the -D settings of its command line: the names
# and numbers that follow from the version, so that a package made for another version (as the
# tests make them: cpack -D CPACK_PACKAGE_VERSION=2.1) is named and numbered by it.
set(CPACK_PACKAGE_FILE_NAME "Zelvar-${CPACK_PACKAGE_VERSION}-win64")
if(CPACK_GENERATOR STREQUAL "ZIP")
  string(APPEND CPACK_PACKAGE_FILE_NAME "-portable")
endif()
# The installer's own version information takes four numbers.
string(REGEX MATCHALL "[0-9]+" version_parts "${CPACK_PACKAGE_VERSION}")
list(APPEND version_parts 0 0 0 0)
list(SUBLIST version_parts 0 4 version_parts)
list(JOIN version_parts "." CPACK_NSIS_ZELVAR_VERSION_QUAD)
