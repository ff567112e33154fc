# Tests of the hex view's widget-free core.
add_executable(hexstore_tests
    ${CMAKE_CURRENT_LIST_DIR}/StoreDifferentialTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StoreTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UndoJournalTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CharCodeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShareMemStreamTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ShareMemMessagesTest.cpp
)
target_link_libraries(hexstore_tests PRIVATE velmaro_hexstore GTest::gtest_main)
gtest_discover_tests(hexstore_tests DISCOVERY_MODE PRE_TEST)
