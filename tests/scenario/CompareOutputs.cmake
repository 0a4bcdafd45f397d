# Runs the scenario through the Linux module and, under Wine, through the Windows DLL,
# and fails unless both write the same bytes.
#   cmake -DLINUX_PROGRAM=... -DLINUX_MODULE=... -DWINDOWS_RUNNER=<emulator;args>
#         -DWINDOWS_PROGRAM=... -DWINDOWS_MODULE=... -DWORK=<folder> -P CompareOutputs.cmake
cmake_minimum_required(VERSION 3.25)
foreach(file LINUX_PROGRAM LINUX_MODULE WINDOWS_PROGRAM WINDOWS_MODULE)
  if(NOT EXISTS "${${file}}")
    message(FATAL_ERROR "missing ${${file}}: build the Linux tree first")
  endif()
endforeach()
set(linux_output "${WORK}/linux.raw")
set(windows_output "${WORK}/windows.raw")
file(REMOVE "${linux_output}" "${windows_output}")
execute_process(COMMAND "${LINUX_PROGRAM}" "${LINUX_MODULE}" "${linux_output}"
                RESULT_VARIABLE linux_status)
execute_process(COMMAND ${WINDOWS_RUNNER} "${WINDOWS_PROGRAM}" "${WINDOWS_MODULE}" "${windows_output}"
                RESULT_VARIABLE windows_status)
if(NOT linux_status EQUAL 0 OR NOT windows_status EQUAL 0)
  message(FATAL_ERROR "the scenario failed: Linux ${linux_status}, Windows ${windows_status}")
endif()
file(SIZE "${linux_output}" linux_size)
file(SIZE "${windows_output}" windows_size)
file(SHA256 "${linux_output}" linux_hash)
file(SHA256 "${windows_output}" windows_hash)
if(NOT linux_size EQUAL windows_size OR NOT linux_hash STREQUAL windows_hash)
  message(FATAL_ERROR "the outputs differ: Linux ${linux_size} bytes ${linux_hash}, "
                      "Windows ${windows_size} bytes ${windows_hash}")
endif()
math(EXPR frames "${linux_size} / 8")
message(STATUS "${frames} stereo frames, the same bytes from both modules (SHA-256 ${linux_hash})")
file(REMOVE "${linux_output}" "${windows_output}")
