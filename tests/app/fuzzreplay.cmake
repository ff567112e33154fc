# Replays every input of fuzz/corpus and fuzz/crashes through the fuzz target's entry
# function under the test build's sanitizers; and the program that writes the seeds.
if(TARGET velmaro_dump)
find_package(nlohmann_json 3 QUIET)
if(nlohmann_json_FOUND)
    add_executable(velmaro_fuzzreplay_tests
        ${CMAKE_CURRENT_LIST_DIR}/FuzzReplayTest.cpp
        ${CMAKE_SOURCE_DIR}/fuzz/FuzzEntry.h ${CMAKE_SOURCE_DIR}/fuzz/FuzzEntry.cpp)
    set_target_properties(velmaro_fuzzreplay_tests PROPERTIES AUTOMOC OFF)
    target_include_directories(velmaro_fuzzreplay_tests PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
    target_compile_definitions(velmaro_fuzzreplay_tests PRIVATE VELMARO_FUZZ_DIR="${CMAKE_SOURCE_DIR}/fuzz")
    target_link_libraries(velmaro_fuzzreplay_tests PRIVATE velmaro_dump nlohmann_json::nlohmann_json GTest::gtest_main)
    gtest_discover_tests(velmaro_fuzzreplay_tests DISCOVERY_MODE PRE_TEST)
endif()
endif()

if(TARGET velmaro_testsupport)
    add_executable(velmaro-fuzz-corpus ${CMAKE_SOURCE_DIR}/fuzz/MakeCorpus.cpp)
    set_target_properties(velmaro-fuzz-corpus PROPERTIES AUTOMOC OFF)
    target_link_libraries(velmaro-fuzz-corpus PRIVATE velmaro_testsupport)
endif()
