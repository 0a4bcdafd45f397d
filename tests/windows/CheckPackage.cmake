# Makes the ZIP with CPack and fails unless it holds exactly the VST 2 DLL, the CLAP
# plug-in (a DLL too) and the read-me at its top level, each DLL with the export and
# import tables a plug-in of its format must have.
#   cmake -DCPACK=<cpack> -DBUILD=<build tree> -DWORK=<folder> -DOBJDUMP=<objdump>
#         -DCHECK_TABLES=<CheckDllTables.cmake> -P CheckPackage.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/unpacked")
execute_process(COMMAND "${CPACK}" -G ZIP -B "${WORK}" --config "${BUILD}/CPackConfig.cmake"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${output}${errors}")
endif()
file(GLOB zips "${WORK}/*.zip")
list(LENGTH zips count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one ZIP in ${WORK}, found [${zips}]")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf "${zips}" OUTPUT_VARIABLE listing)
string(STRIP "${listing}" listing)
string(REPLACE "\n" ";" entries "${listing}")
list(SORT entries)
if(NOT entries STREQUAL "QuorvaneEnsemble.clap;QuorvaneEnsemble.dll;README.txt")
  message(FATAL_ERROR "the ZIP holds [${entries}], expected QuorvaneEnsemble.clap, "
                      "QuorvaneEnsemble.dll and README.txt")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${zips}" WORKING_DIRECTORY "${WORK}/unpacked")
execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP}
                        -DMODULE=${WORK}/unpacked/QuorvaneEnsemble.dll
                        "-DEXPECTED=VSTPluginMain\\;main" -P "${CHECK_TABLES}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the packed DLL: ${output}${errors}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP}
                        -DMODULE=${WORK}/unpacked/QuorvaneEnsemble.clap
                        -DEXPECTED=clap_entry -P "${CHECK_TABLES}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the packed CLAP plug-in: ${output}${errors}")
endif()
get_filename_component(name "${zips}" NAME)
message(STATUS "${name} holds [${entries}]")
