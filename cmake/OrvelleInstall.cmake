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
