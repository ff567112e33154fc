# The settings file, the recent-files menu and the main window.
add_executable(velmaro_ini_tests ${CMAKE_CURRENT_LIST_DIR}/IniFileTest.cpp)
target_include_directories(velmaro_ini_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velmaro_ini_tests PRIVATE velmaro_ini GTest::gtest_main)
gtest_discover_tests(velmaro_ini_tests DISCOVERY_MODE PRE_TEST)

add_executable(velmaro_window_tests
    ${CMAKE_CURRENT_LIST_DIR}/WindowTestMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecentMenuTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowLayoutTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowOpenTest.cpp
)
target_include_directories(velmaro_window_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velmaro_window_tests PRIVATE velmaro_window velmaro_testsupport GTest::gtest Qt6::Test)
gtest_discover_tests(velmaro_window_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
