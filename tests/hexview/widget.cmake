# Tests of the hex view widget, on the offscreen platform.
if(TARGET velmaro_hexview)
    add_executable(hexwidget_tests
        ${CMAKE_CURRENT_LIST_DIR}/WidgetMain.cpp
        ${CMAKE_CURRENT_LIST_DIR}/WidgetSupport.h
        ${CMAKE_CURRENT_LIST_DIR}/LayoutTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/GridTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/CaretTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ClipboardTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/WidgetTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/KeysTest.cpp
    )
    target_link_libraries(hexwidget_tests PRIVATE velmaro_hexview Qt6::Test GTest::gtest)
    gtest_discover_tests(hexwidget_tests DISCOVERY_MODE PRE_TEST)
endif()
