if(TARGET velmaro_presenters)
add_executable(presenters_tests
    ${CMAKE_CURRENT_LIST_DIR}/PresenterTextCodecTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BoneTreeBuilderTest.cpp
)
target_link_libraries(presenters_tests PRIVATE velmaro_presenters GTest::gtest_main)
gtest_discover_tests(presenters_tests DISCOVERY_MODE PRE_TEST)
endif()
