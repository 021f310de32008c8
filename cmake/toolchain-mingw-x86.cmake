# Cross-compiles Windows x86 binaries with mingw-w64 (posix threads). They cannot run on this
# machine (its kernel refuses 32-bit programs), so this build is only checked statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)
set(KELVARO_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
