if(TARGET velmaro_presenters AND TARGET velmaro_testsupport)
add_executable(presenters_tests
    ${CMAKE_CURRENT_LIST_DIR}/PresenterTextCodecTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PresenterErrorTextTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BoneTreeBuilderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChunkInspectorTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BoneTreeTest.cpp
)
set_target_properties(presenters_tests PROPERTIES AUTOMOC OFF)
target_link_libraries(presenters_tests PRIVATE velmaro_presenters velmaro_testsupport GTest::gtest_main)
gtest_discover_tests(presenters_tests DISCOVERY_MODE PRE_TEST)
endif()
