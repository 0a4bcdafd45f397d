# Run by cpack once it has built the package (CPACK_POST_BUILD_SCRIPTS).
# CPack's DEB generator gives a package with a shared object below /usr/lib
# a postinst and a postrm that only call ldconfig. Nothing of this package is
# a library the dynamic linker looks up: hosts load the module in
# /usr/lib/vst by its path. So those two scripts do nothing but make lintian
# warn (maintscript-calls-ldconfig), and the package is built again without
# them. A maintainer script with anything else in it stays.
find_program(QE_DPKG_DEB dpkg-deb REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${QE_DPKG_DEB} --raw-extract "${package}" "${tree}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb cannot unpack ${package}")
  endif()
  set(dropped FALSE)
  foreach(script postinst postrm)
    set(path "${tree}/DEBIAN/${script}")
    if(NOT EXISTS "${path}")
      continue()
    endif()
    file(STRINGS "${path}" lines)
    set(onlyLdconfig TRUE)
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      if(NOT line MATCHES "^(|#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|ldconfig|fi)$")
        set(onlyLdconfig FALSE)
      endif()
    endforeach()
    if(onlyLdconfig)
      file(REMOVE "${path}")
      set(dropped TRUE)
    endif()
  endforeach()
  if(dropped)
    execute_process(COMMAND ${QE_DPKG_DEB} --root-owner-group --build "${tree}" "${package}"
                    OUTPUT_QUIET RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-deb cannot build ${package} again")
    endif()
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
