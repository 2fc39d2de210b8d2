# Read by cpack for each generator. A .deb takes its synopsis from the first
# line of each package's own description, which the project's summary would
# otherwise be put in front of.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
endif()
