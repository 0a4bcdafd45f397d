# Draws the editor offscreen for the same settings on Linux and, under Wine, on Windows,
# and fails unless the pictures agree outside the value displays' text.
#   cmake -DLINUX_PROGRAM=... -DWINDOWS_RUNNER=<emulator;args> -DWINDOWS_PROGRAM=...
#         -DWORK=<folder> -P ComparePictures.cmake
cmake_minimum_required(VERSION 3.25)
foreach(file LINUX_PROGRAM WINDOWS_PROGRAM)
  if(NOT EXISTS "${${file}}")
    message(FATAL_ERROR "missing ${${file}}: build the Linux tree first")
  endif()
endforeach()
set(pictures "${WORK}/linux-pictures.raw")
file(REMOVE "${pictures}")
execute_process(COMMAND "${LINUX_PROGRAM}" --write "${pictures}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the Linux pictures could not be made (${status})")
endif()
execute_process(COMMAND ${WINDOWS_RUNNER} "${WINDOWS_PROGRAM}" --compare "${pictures}"
                RESULT_VARIABLE status)
file(REMOVE "${pictures}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the Windows pictures differ from the Linux ones (${status})")
endif()
