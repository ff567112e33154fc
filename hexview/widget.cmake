# The hex view widget: the grid base, the caret, the geometry, the clipboard and
# TOrnBinEditor on top of the widget-free store.
if(TARGET Qt6::Widgets)
    add_library(velmaro_hexview STATIC
        ${CMAKE_CURRENT_LIST_DIR}/OrnLayout.h ${CMAKE_CURRENT_LIST_DIR}/OrnLayout.cpp
        ${CMAKE_CURRENT_LIST_DIR}/OrnCaret.h ${CMAKE_CURRENT_LIST_DIR}/OrnCaret.cpp
        ${CMAKE_CURRENT_LIST_DIR}/OrnGrid.h ${CMAKE_CURRENT_LIST_DIR}/OrnGrid.cpp
        ${CMAKE_CURRENT_LIST_DIR}/OrnClipboard.h ${CMAKE_CURRENT_LIST_DIR}/OrnClipboard.cpp
        ${CMAKE_CURRENT_LIST_DIR}/OrnBinEditor.h ${CMAKE_CURRENT_LIST_DIR}/OrnBinEditor.cpp
    )
    target_include_directories(velmaro_hexview PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(velmaro_hexview PUBLIC velmaro_hexstore Qt6::Widgets)
endif()
