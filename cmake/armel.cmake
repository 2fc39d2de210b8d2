# Cross build for 32-bit ARM Linux with the soft-float ABI (Debian's armel),
# which takes no NEON; programs of the target run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv5te)
set(POINTUP_TRIPLE arm-linux-gnueabi)
set(POINTUP_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
