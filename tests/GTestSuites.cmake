# Registers a gtest program with ctest as one test per test suite, named after the suite,
# each running the suite's cases in one process: starting a sanitized test program costs more
# than most cases do. A failure names its case in the output; for ctest -R on single cases,
# VELMARO_TEST_CASES=ON registers every case as a test of its own instead.
option(VELMARO_TEST_CASES "Register every gtest case as a ctest test of its own" OFF)

set(VELMARO_GTEST_LIST_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/GTestSuitesList.cmake")

# velmaro_add_gtest(target [PROPERTIES name value ...]): the suites are read from the
# program when ctest starts, each time the program is newer than the list.
function(velmaro_add_gtest target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
    if(VELMARO_TEST_CASES)
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES ${arg_PROPERTIES})
        return()
    endif()
    set(properties "")
    foreach(item IN LISTS arg_PROPERTIES)
        string(APPEND properties " [==[${item}]==]")
    endforeach()
    set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
    file(GENERATE OUTPUT "${base}_suites_include.cmake" CONTENT
"if(EXISTS [==[$<TARGET_FILE:${target}>]==])
    if(NOT EXISTS [==[${base}_suites.cmake]==] OR
       NOT [==[${base}_suites.cmake]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR
       NOT [==[${base}_suites.cmake]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")
        set(velmaro_program [==[$<TARGET_FILE:${target}>]==])
        set(velmaro_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
        set(velmaro_list [==[${base}_suites.cmake]==])
        set(velmaro_properties [===[${properties}]===])
        include([==[${VELMARO_GTEST_LIST_SCRIPT}]==])
    endif()
    include([==[${base}_suites.cmake]==])
else()
    add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_suites_include.cmake")
endfunction()
