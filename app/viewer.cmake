# velmaro: the desktop viewer.
add_executable(velmaro ${CMAKE_CURRENT_LIST_DIR}/velmaro.cpp)
target_link_libraries(velmaro PRIVATE velmaro_window)
