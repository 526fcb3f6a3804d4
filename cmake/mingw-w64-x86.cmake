# Cross toolchain for the Windows x86 DLL, which 32-bit applications load.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ORVELLE_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
