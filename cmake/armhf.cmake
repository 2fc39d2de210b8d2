# Cross build for 32-bit ARM Linux (hard float) with Debian's cross compiler;
# programs of the target run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(POINTUP_TRIPLE arm-linux-gnueabihf)
set(POINTUP_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
