# Cross toolchain for the Windows x64 DLL.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORVELLE_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
