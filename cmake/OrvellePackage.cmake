# The Windows package, made from the x64 build: `cmake --build --preset mingw
# --target package` writes OrvelleMp4Muxer-<version>-windows.zip into the build
# tree, holding the README and the x64/ and x86/ folders that the x64 tree and
# the x86 tree (ORVELLE_PACKAGE_X86_BUILD) install. CPack brings the x86 tree up
# to date first, configuring it with the mingw-x86 preset when it is that
# preset's tree and not configured yet.

set(ORVELLE_PACKAGE_X86_BUILD ${PROJECT_SOURCE_DIR}/build/mingw-x86
  CACHE PATH "The x86 build tree whose install the Windows package carries beside this one's")

set(ORVELLE_X86_PRESET_BUILD ${PROJECT_SOURCE_DIR}/build/mingw-x86)
configure_file(${CMAKE_CURRENT_LIST_DIR}/package/prepare_x86_build.cmake.in
  ${PROJECT_BINARY_DIR}/package/prepare_x86_build.cmake @ONLY)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows)
# README.txt, x64/ and x86/ at the top of the archive.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${PROJECT_BINARY_DIR};${PROJECT_NAME} x64;Runtime;/"
  "${ORVELLE_PACKAGE_X86_BUILD};${PROJECT_NAME} x86;Runtime;/")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/package/prepare_x86_build.cmake)
include(CPack)

# The Windows installer: `cmake --build --preset mingw --target msi` writes
# OrvelleMp4Muxer-<version>.msi into the build tree, with Debian's wixl, from
# this tree's DLL and mp4mux.exe and the x86 tree's, brought up to date as for
# the zip. Each DLL's registration is taken under Wine (make_msi.sh).
set(ORVELLE_MSI ${PROJECT_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}.msi)
add_custom_target(msi
  COMMAND ${CMAKE_COMMAND} -P ${PROJECT_BINARY_DIR}/package/prepare_x86_build.cmake
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/package/make_msi.sh ${PROJECT_VERSION} ${ORVELLE_MSI} ${PROJECT_BINARY_DIR}/package/msi
    $<TARGET_FILE:orvelle_module> $<TARGET_FILE:mp4mux>
    ${ORVELLE_PACKAGE_X86_BUILD}/module/$<TARGET_FILE_NAME:orvelle_module>
    ${ORVELLE_PACKAGE_X86_BUILD}/tools/mp4mux/$<TARGET_FILE_NAME:mp4mux>
  DEPENDS orvelle_module mp4mux
  BYPRODUCTS ${ORVELLE_MSI}
  COMMENT "Making the Windows installer ${PROJECT_NAME}-${PROJECT_VERSION}.msi"
  VERBATIM)
