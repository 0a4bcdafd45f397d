# The Windows ZIP: the DLL and a short read-me, at the top level.
#   cmake --build build-windows --target package
install(FILES ${PROJECT_SOURCE_DIR}/cmake/README-windows.txt DESTINATION . RENAME README.txt)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME QuorvaneEnsemble)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_FILE_NAME QuorvaneEnsemble-${PROJECT_VERSION}-win64)
include(CPack)
