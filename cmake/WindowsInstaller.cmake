# The Windows setup program, QuorvaneEnsemble-<version>-win64-setup.exe, made by makensis
# (Debian's nsis) from cmake/WindowsInstaller.nsi with every plug-in format this build
# makes: part of the default build when makensis is there (the tests need it).
#   cmake --build build-windows --target installer
find_program(QE_MAKENSIS makensis)
if(NOT QE_MAKENSIS)
  if(QE_BUILD_TESTS)
    message(FATAL_ERROR "makensis not found: the installer tests need Debian's nsis")
  endif()
  message(STATUS "makensis not found: no Windows installer (apt-get install nsis)")
  return()
endif()

set(QE_PUBLISHER "Quorvane")
set(QE_INSTALLER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/WindowsInstaller.nsi)
# What the setup program packs, as it installs it: the binaries stripped of the debug
# information that the linked-in runtimes bring, the texts with Windows line ends.
set(QE_INSTALLER_STAGE ${PROJECT_BINARY_DIR}/installer)

# The licence text: the terms of the Debian copyright file, which holds them for
# every package of the project.
file(READ ${CMAKE_CURRENT_LIST_DIR}/debian/copyright qe_copyright)
string(REGEX MATCH "\nCopyright: ([^\n]*)" qe_holder "${qe_copyright}")
set(qe_holder "${CMAKE_MATCH_1}")
string(REGEX MATCH "\nLicense: [^\n]*\n((( [^\n]*)\n?)*)" qe_terms "${qe_copyright}")
string(REGEX REPLACE "(^|\n) " "\\1" qe_terms "${CMAKE_MATCH_1}")
if(NOT qe_holder OR NOT qe_terms)
  message(FATAL_ERROR "no copyright holder or licence terms in cmake/debian/copyright")
endif()
file(CONFIGURE OUTPUT ${QE_INSTALLER_STAGE}/LICENCE.txt
     CONTENT "Quorvane Ensemble\n\nCopyright ${qe_holder}\n\n${qe_terms}" NEWLINE_STYLE CRLF)

configure_file(${PROJECT_BINARY_DIR}/README.txt ${QE_INSTALLER_STAGE}/README.txt COPYONLY)

set(qe_defines -DREADME=${QE_INSTALLER_STAGE}/README.txt -DLICENCE=${QE_INSTALLER_STAGE}/LICENCE.txt)
set(qe_inputs ${QE_INSTALLER_STAGE}/README.txt ${QE_INSTALLER_STAGE}/LICENCE.txt)

# Stages the binary of `target`, stripped, as `name` in the stage folder and hands it to
# makensis as the define `define`.
function(qe_stage_stripped target name define)
  add_custom_command(OUTPUT ${QE_INSTALLER_STAGE}/${name}
                     COMMAND ${CMAKE_STRIP} -o ${QE_INSTALLER_STAGE}/${name} $<TARGET_FILE:${target}>
                     DEPENDS ${target} VERBATIM)
  set(qe_defines ${qe_defines} -D${define}=${QE_INSTALLER_STAGE}/${name} PARENT_SCOPE)
  set(qe_inputs ${qe_inputs} ${QE_INSTALLER_STAGE}/${name} PARENT_SCOPE)
endfunction()

# The formats packed, by their component names: the VST 2 plug-in always, the others
# when the build makes them.
set(QE_INSTALLER_FORMATS vst2)
qe_stage_stripped(quorvane_ensemble QuorvaneEnsemble.dll VST2_DLL)

# The VST 3 bundle as the build lays it out, its DLL stripped.
if(TARGET quorvane_vst3)
  set(qe_bundle ${QE_INSTALLER_STAGE}/QuorvaneEnsemble.vst3)
  # The module's place in the bundle, as the build lays it out.
  get_target_property(qe_bundle_dir quorvane_vst3 LIBRARY_OUTPUT_DIRECTORY)
  file(RELATIVE_PATH qe_bundle_dir ${QE_VST3_BUNDLE} ${qe_bundle_dir})
  if(NOT qe_bundle_dir MATCHES "^Contents/")
    message(FATAL_ERROR "the VST 3 module is not built inside its bundle's Contents folder")
  endif()
  set(qe_bundle_dll ${qe_bundle_dir}/$<TARGET_FILE_NAME:quorvane_vst3>)
  add_custom_command(OUTPUT ${QE_INSTALLER_STAGE}/vst3.staged
                     COMMAND ${CMAKE_COMMAND} -E rm -rf ${qe_bundle}
                     COMMAND ${CMAKE_COMMAND} -E copy_directory ${QE_VST3_BUNDLE} ${qe_bundle}
                     COMMAND ${CMAKE_STRIP} -o ${qe_bundle}/${qe_bundle_dll} $<TARGET_FILE:quorvane_vst3>
                     COMMAND ${CMAKE_COMMAND} -E touch ${QE_INSTALLER_STAGE}/vst3.staged
                     DEPENDS quorvane_vst3 VERBATIM)
  list(APPEND qe_defines -DVST3_BUNDLE=${qe_bundle})
  list(APPEND QE_INSTALLER_FORMATS vst3)
  list(APPEND qe_inputs ${QE_INSTALLER_STAGE}/vst3.staged)
endif()

if(TARGET quorvane_clap)
  qe_stage_stripped(quorvane_clap QuorvaneEnsemble.clap CLAP_FILE)
  list(APPEND QE_INSTALLER_FORMATS clap)
endif()

# Makes one setup program of the given version into `output` (the build's own, and
# older ones for the upgrade tests), with target name `target`; ALL puts it into the
# default build.
function(qe_add_windows_installer target version output)
  cmake_parse_arguments(PARSE_ARGV 3 arg "ALL" "" "")
  set(all)
  if(arg_ALL)
    set(all ALL)
  endif()
  add_custom_command(OUTPUT ${output}
                     COMMAND ${QE_MAKENSIS} -V2 -WX -INPUTCHARSET UTF8 -DVERSION=${version}
                             "-DPUBLISHER=${QE_PUBLISHER}" "-DCOPYRIGHT=Copyright ${qe_holder}"
                             -DOUTFILE=${output} ${qe_defines}
                             ${QE_INSTALLER_SCRIPT}
                     DEPENDS ${QE_INSTALLER_SCRIPT} ${qe_inputs} VERBATIM)
  add_custom_target(${target} ${all} DEPENDS ${output})
endfunction()

set(QE_INSTALLER ${PROJECT_BINARY_DIR}/QuorvaneEnsemble-${PROJECT_VERSION}-win64-setup.exe)
qe_add_windows_installer(installer ${PROJECT_VERSION} ${QE_INSTALLER} ALL)
