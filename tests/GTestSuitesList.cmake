# Run by ctest: lists the suites of velmaro_program and writes velmaro_list, one test per
# suite. Written under another name and renamed, so that two ctest runs starting together
# never read a half-written list.
execute_process(COMMAND "${velmaro_program}" --gtest_list_tests
    WORKING_DIRECTORY "${velmaro_dir}" TIMEOUT 60
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${velmaro_program} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
    # Suites start in the first column and end in a dot; a typed suite's comment follows.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        string(APPEND content
            "add_test([==[${suite}]==] [==[${velmaro_program}]==] [==[--gtest_filter=${suite}.*]==])\n"
            "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${velmaro_dir}]==]${velmaro_properties})\n")
    endif()
endforeach()
string(RANDOM LENGTH 8 tag)
file(WRITE "${velmaro_list}.${tag}" "${content}")
file(RENAME "${velmaro_list}.${tag}" "${velmaro_list}")
