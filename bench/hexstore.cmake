# Speed of the hex view's byte store: loading against cp, and single-byte edits by size.
add_executable(hexstore_load ${CMAKE_CURRENT_LIST_DIR}/hexstore_load.cpp)
set_target_properties(hexstore_load PROPERTIES AUTOMOC OFF)
target_link_libraries(hexstore_load PRIVATE velmaro_hexstore)
add_executable(hexstore_edit ${CMAKE_CURRENT_LIST_DIR}/hexstore_edit.cpp)
set_target_properties(hexstore_edit PROPERTIES AUTOMOC OFF)
target_link_libraries(hexstore_edit PRIVATE velmaro_hexstore)
