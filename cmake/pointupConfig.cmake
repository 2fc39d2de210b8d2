# The CMake package of the pointup library: find_package(pointup CONFIG)
# gives pointup::pointup (shared) and pointup::pointup_static.
include(${CMAKE_CURRENT_LIST_DIR}/pointupTargets.cmake)
