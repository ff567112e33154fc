# Registers a gtest program with ctest as one test named after the program, running all its
# cases in one process: starting a sanitized program, its toolkit and its private X server
# costs more than most cases do. A failure names its case in the output; GTEST_FILTER picks
# cases (GTEST_FILTER='Suite.*' ctest -R program), and VELMARO_TEST_CASES=ON registers every
# case as a ctest test of its own instead.
option(VELMARO_TEST_CASES "Register every gtest case as a ctest test of its own" OFF)

# velmaro_add_gtest(target [PROPERTIES name value ...])
function(velmaro_add_gtest target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
    if(VELMARO_TEST_CASES)
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES ${arg_PROPERTIES})
        return()
    endif()
    add_test(NAME ${target} COMMAND ${target})
    if(arg_PROPERTIES)
        set_tests_properties(${target} PROPERTIES ${arg_PROPERTIES})
    endif()
endfunction()
