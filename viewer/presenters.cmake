# Toolkit-free presenters shared by the window and the dump: inspector lines and the bone tree.
if(TARGET velmaro_model)
add_library(velmaro_presenters STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ChunkInspector.h ${CMAKE_CURRENT_LIST_DIR}/ChunkInspector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BoneTree.h ${CMAKE_CURRENT_LIST_DIR}/BoneTree.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BoneTreeBuild.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BoneInspector.h ${CMAKE_CURRENT_LIST_DIR}/BoneInspector.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ErrorText.h
)
set_target_properties(velmaro_presenters PROPERTIES AUTOMOC OFF)
target_include_directories(velmaro_presenters PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velmaro_presenters PUBLIC velmaro_model velmaro_platform)
endif()
