# The main window and the recent-files menu.
add_library(velmaro_window STATIC
    ${CMAKE_CURRENT_LIST_DIR}/RecentMenu.h ${CMAKE_CURRENT_LIST_DIR}/RecentMenu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UMain.h ${CMAKE_CURRENT_LIST_DIR}/UMain.cpp
)
target_include_directories(velmaro_window PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velmaro_window PUBLIC velmaro_presenters velmaro_model velmaro_hexview velmaro_ini velmaro_platform Qt6::Widgets)
