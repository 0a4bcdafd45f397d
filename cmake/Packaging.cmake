# Documentation that every install carries, and the Debian package:
#   cpack -G DEB        (in the build folder)
# gives quorvane-ensemble_VERSION_ARCH.deb with the module in /usr/lib/vst, the
# VST 3 bundle in /usr/lib/vst3, the
# renderer in /usr/bin, its manual page and bash completion, the README and
# the copyright file; its dependencies come from dpkg-shlibdeps.

set(QE_PACKAGE_NAME quorvane-ensemble)
set(QE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${QE_PACKAGE_NAME})

# Debian wants compressed manual pages and changelogs, compressed the same
# way each time (no name, no time stamp).
find_program(QE_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
                   COMMAND ${QE_GZIP} -9n -c ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
                           > ${PROJECT_BINARY_DIR}/changelog.gz
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog VERBATIM)
add_custom_target(qe_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)

install(FILES README.md ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
              ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${QE_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvane Ensemble")
set(CPACK_PACKAGE_CONTACT
    "Quorvane Ensemble maintainers <maintainers@users.noreply.c-seed-ac523703.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo ensemble effect for VST 2, VST 3, LV2 and CLAP hosts, and a renderer")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Three voices of cross-fed, triangle-modulated delay lines thicken a stereo
signal: a wide chorus at low depths, a string-machine ensemble, or seasick
detuning. The VST 2 module (in /usr/lib/vst, where Ardour, REAPER, Bitwig,
Carla and Qtractor look) has its own editor; the VST 3 bundle (in
/usr/lib/vst3, where Ardour, REAPER and Bitwig look), the LV2 bundle (in
/usr/lib/lv2) and the CLAP plug-in (in /usr/lib/clap) are the same effect with
the same editor. quorvane-render puts sound files through the same module from
the command line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Control files with the permissions that lintian asks for.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# No ldconfig calls: nothing in the package is a library on the linker's path.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/drop-ldconfig.cmake)
include(CPack)
