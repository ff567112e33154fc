# The reader's libFuzzer target (clang). The seed corpus comes from velmaro-fuzz-corpus
# (tests/app/fuzzreplay.cmake).
# Configure with CC=clang CXX=clang++ -DVELMARO_FUZZ=ON -DVELMARO_SANITIZE=ON.
if(TARGET velmaro_dump)
find_package(nlohmann_json 3 QUIET)
if(nlohmann_json_FOUND)
    # Coverage feedback from the code under test, not only from the target itself.
    foreach(_lib velmaro_platform velmaro_model velmaro_presenters velmaro_dump)
        target_compile_options(${_lib} PRIVATE -fsanitize=fuzzer-no-link)
    endforeach()

    add_executable(velmaro-fuzz-reader
        ${CMAKE_CURRENT_LIST_DIR}/FuzzTarget.cpp
        ${CMAKE_CURRENT_LIST_DIR}/FuzzEntry.h ${CMAKE_CURRENT_LIST_DIR}/FuzzEntry.cpp)
    set_target_properties(velmaro-fuzz-reader PROPERTIES AUTOMOC OFF)
    target_compile_options(velmaro-fuzz-reader PRIVATE -fsanitize=fuzzer)
    target_link_options(velmaro-fuzz-reader PRIVATE -fsanitize=fuzzer)
    target_link_libraries(velmaro-fuzz-reader PRIVATE velmaro_dump nlohmann_json::nlohmann_json)
endif()
endif()
