# The Windows ZIP: the DLL and a short read-me, at the top level.
#   cmake --build build-windows --target package
# The read-me with Windows line ends.
configure_file(${PROJECT_SOURCE_DIR}/cmake/README-windows.txt ${PROJECT_BINARY_DIR}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME QuorvaneEnsemble)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES TRUE)  # the linked-in runtimes bring their debug information
set(CPACK_PACKAGE_FILE_NAME QuorvaneEnsemble-${PROJECT_VERSION}-win64)
include(CPack)
