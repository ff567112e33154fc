# The viewer ended by a signal closes like File > Exit.
if(TARGET velmaro)
    find_package(Python3 COMPONENTS Interpreter REQUIRED)
    add_test(NAME viewer_quits_on_signals
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/quit_on_signal.py
            --viewer $<TARGET_FILE:velmaro>
            --sample ${CMAKE_SOURCE_DIR}/samples/sample.TMD)
    set_tests_properties(viewer_quits_on_signals PROPERTIES TIMEOUT 180
        ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
endif()
