# The hex view's widget-free core: byte store, undo journal, character codes, shared block
# and private messages.
add_library(velmaro_hexstore STATIC
    ${CMAKE_CURRENT_LIST_DIR}/OrnRowCount.h ${CMAKE_CURRENT_LIST_DIR}/OrnRowCount.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrnEditOps.h ${CMAKE_CURRENT_LIST_DIR}/OrnEditOps.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrnUndoJournal.h ${CMAKE_CURRENT_LIST_DIR}/OrnUndoJournal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrnCharCode.h ${CMAKE_CURRENT_LIST_DIR}/OrnCharCode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrnTempFile.h ${CMAKE_CURRENT_LIST_DIR}/OrnTempFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrnByteStore.h ${CMAKE_CURRENT_LIST_DIR}/OrnByteStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrnShareMemStream.h ${CMAKE_CURRENT_LIST_DIR}/OrnShareMemStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrnMessagePort.h ${CMAKE_CURRENT_LIST_DIR}/OrnMessagePort.cpp
)
set_target_properties(velmaro_hexstore PROPERTIES AUTOMOC OFF)
target_include_directories(velmaro_hexstore PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velmaro_hexstore PUBLIC velmaro_platform)
