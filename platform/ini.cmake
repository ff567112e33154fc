# The settings file, on SimpleIni (Debian libsimpleini-dev).
find_path(SIMPLEINI_INCLUDE_DIR SimpleIni.h REQUIRED)
find_library(SIMPLEINI_LIBRARY simpleini REQUIRED)

add_library(velmaro_ini STATIC
    ${CMAKE_CURRENT_LIST_DIR}/IniFile.h
    ${CMAKE_CURRENT_LIST_DIR}/IniFile.cpp
)
target_include_directories(velmaro_ini PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_include_directories(velmaro_ini PRIVATE ${SIMPLEINI_INCLUDE_DIR})
target_link_libraries(velmaro_ini PUBLIC velmaro_platform PRIVATE ${SIMPLEINI_LIBRARY})
