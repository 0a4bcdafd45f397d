# Makes the ZIP with CPack and fails unless it holds exactly the VST 2 DLL, the CLAP
# plug-in (a DLL too) and the read-me at its top level and the VST 3 bundle as hosts
# look for it, each module with the export and import tables of its format.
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
list(FILTER entries EXCLUDE REGEX "/$")  # the folders' own entries
list(SORT entries)
set(vst3_module QuorvaneEnsemble.vst3/Contents/x86_64-win/QuorvaneEnsemble.vst3)
set(expected QuorvaneEnsemble.clap QuorvaneEnsemble.dll ${vst3_module} README.txt)
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "the ZIP holds [${entries}], expected [${expected}]")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${zips}" WORKING_DIRECTORY "${WORK}/unpacked")
function(check_tables module exports)
  execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DMODULE=${WORK}/unpacked/${module}
                          "-DEXPECTED=${exports}" -P "${CHECK_TABLES}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the packed ${module}: ${output}${errors}")
  endif()
endfunction()
check_tables(QuorvaneEnsemble.dll "VSTPluginMain\\;main")
check_tables(QuorvaneEnsemble.clap clap_entry)
check_tables(${vst3_module} "ExitDll\\;GetPluginFactory\\;InitDll")
get_filename_component(name "${zips}" NAME)
message(STATUS "${name} holds [${entries}]")
