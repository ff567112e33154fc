target_sources(velmaro_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/TextCodec.h
    ${CMAKE_CURRENT_LIST_DIR}/TextCodec.cpp
)
