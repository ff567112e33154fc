# velmaro-dump, the command-line dump of a model's chunk tree and bones.
if(TARGET velmaro_presenters)
add_library(velmaro_dump STATIC
    ${CMAKE_CURRENT_LIST_DIR}/JsonWriter.h ${CMAKE_CURRENT_LIST_DIR}/JsonWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Dump.h ${CMAKE_CURRENT_LIST_DIR}/Dump.cpp
)
set_target_properties(velmaro_dump PROPERTIES AUTOMOC OFF)
target_include_directories(velmaro_dump PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velmaro_dump PUBLIC velmaro_presenters)

add_executable(velmaro-dump ${CMAKE_CURRENT_LIST_DIR}/velmaro-dump.cpp)
set_target_properties(velmaro-dump PROPERTIES AUTOMOC OFF)
target_link_libraries(velmaro-dump PRIVATE velmaro_dump)
endif()
