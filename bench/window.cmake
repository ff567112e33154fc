# Speed of the main window: window_bench [folder for its files].
if(TARGET velmaro_window AND TARGET velmaro_testsupport)
add_executable(window_bench ${CMAKE_CURRENT_LIST_DIR}/window_bench.cpp)
target_link_libraries(window_bench PRIVATE velmaro_window velmaro_testsupport)
endif()
