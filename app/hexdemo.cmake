# A program to try the hex view widget by hand (under Xvfb, say).
if(TARGET velmaro_hexview)
    add_executable(velmaro-hexdemo ${CMAKE_CURRENT_LIST_DIR}/velmaro-hexdemo.cpp)
    target_link_libraries(velmaro-hexdemo PRIVATE velmaro_hexview)
endif()
