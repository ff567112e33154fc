# Speed of the bone tree and of velmaro-dump; run presenters_bench [folder for its files].
if(TARGET velmaro-dump AND TARGET velmaro_testsupport)
add_executable(presenters_bench ${CMAKE_CURRENT_LIST_DIR}/PresenterBench.cpp)
set_target_properties(presenters_bench PROPERTIES AUTOMOC OFF)
target_link_libraries(presenters_bench PRIVATE velmaro_presenters velmaro_testsupport)
target_compile_definitions(presenters_bench PRIVATE VELMARO_DUMP="$<TARGET_FILE:velmaro-dump>")
add_dependencies(presenters_bench velmaro-dump)
endif()
