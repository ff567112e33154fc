# Memory and buffer-file reads of the hex view widget: hexwidget_bench [folder for its files].
if(TARGET velmaro_hexview)
    add_executable(hexwidget_bench ${CMAKE_CURRENT_LIST_DIR}/hexwidget_bench.cpp)
    target_link_libraries(hexwidget_bench PRIVATE velmaro_hexview)
endif()
