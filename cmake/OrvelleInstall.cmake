# What `cmake --install` puts under the prefix: mp4mux with the muxer module
# beside it, where mp4mux looks for it. Natively both go to bin/, and the
# platform runtime that they share, a shared library, to lib/; they find it
# there relative to their own place. A Windows build puts mp4mux.exe and the
# DLL in the folder of its architecture (x64/ or x86/), with the package's
# README at the top.

include(GNUInstallDirs)

if(WIN32)
  set(ORVELLE_RUNTIME_DESTINATION ${ORVELLE_WINDOWS_ARCHITECTURE})
else()
  set(ORVELLE_RUNTIME_DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS orvelle_platform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime)
  file(RELATIVE_PATH platform_from_bin /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(mp4mux orvelle_module PROPERTIES INSTALL_RPATH "$ORIGIN/${platform_from_bin}")
endif()

install(TARGETS mp4mux orvelle_module
  RUNTIME DESTINATION ${ORVELLE_RUNTIME_DESTINATION} COMPONENT Runtime
  LIBRARY DESTINATION ${ORVELLE_RUNTIME_DESTINATION} COMPONENT Runtime)

if(WIN32)
  set(ORVELLE_PACKAGE_README ${PROJECT_BINARY_DIR}/package/README.txt)
  # Windows line ends, for the editors a Windows user opens it with.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/package/README.txt.in ${ORVELLE_PACKAGE_README} @ONLY NEWLINE_STYLE WIN32)
  install(FILES ${ORVELLE_PACKAGE_README} DESTINATION . COMPONENT Runtime)
endif()

# The bundled MP4 library installed as if it were a system libmp4v2 (the
# header, a static libmp4v2.a and mp4v2.pc), for the check that builds the
# project with ORVELLE_USE_SYSTEM_MP4V2 against it; not part of a default
# install: `cmake --install BUILD --component mp4v2 --prefix PREFIX`. An
# installed libmp4v2 offers the mp4v2 API alone, so the copy does too: its
# objects are linked into one, in which every symbol of its own but the MP4*
# functions is made local (cmake/make_system_mp4v2.sh). A build that reaches
# past the API (the library's internals, its own additions such as
# CloseMp4File, which a system-library build supplies itself) then fails to
# link against the copy as it would against libmp4v2.
if(NOT WIN32 AND NOT ORVELLE_USE_SYSTEM_MP4V2)
  set(system_mp4v2_folder ${PROJECT_BINARY_DIR}/system-mp4v2)
  set(system_mp4v2_archive ${system_mp4v2_folder}/libmp4v2.a)
  add_custom_command(OUTPUT ${system_mp4v2_archive}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/make_system_mp4v2.sh ${CMAKE_LINKER} ${CMAKE_OBJCOPY} ${CMAKE_NM} ${CMAKE_AR}
      $<TARGET_FILE:orvelle_mp4> ${system_mp4v2_archive}
    DEPENDS orvelle_mp4 ${CMAKE_CURRENT_LIST_DIR}/make_system_mp4v2.sh
    COMMENT "Making the MP4 library's copy as a system libmp4v2, with the mp4v2 API alone")
  add_custom_target(orvelle_system_mp4v2 ALL DEPENDS ${system_mp4v2_archive})

  file(RELATIVE_PATH prefix_from_pkgconfig /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/mp4v2.pc.in ${system_mp4v2_folder}/mp4v2.pc @ONLY)
  install(FILES ${PROJECT_SOURCE_DIR}/mp4/include/mp4v2/mp4v2.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mp4v2 COMPONENT mp4v2 EXCLUDE_FROM_ALL)
  install(FILES ${system_mp4v2_archive} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT mp4v2 EXCLUDE_FROM_ALL)
  install(FILES ${system_mp4v2_folder}/mp4v2.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT mp4v2 EXCLUDE_FROM_ALL)
endif()
