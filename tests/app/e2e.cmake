# End-to-end: the real viewer under Xvfb, driven with xdotool, read back with xclip.
if(TARGET velmaro AND TARGET velmaro-dump)
    find_package(Python3 COMPONENTS Interpreter REQUIRED)
    add_test(NAME e2e_window
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/e2e_window.py
            --viewer $<TARGET_FILE:velmaro>
            --dump $<TARGET_FILE:velmaro-dump>
            --sample ${CMAKE_SOURCE_DIR}/samples/sample.TMD)
    set_tests_properties(e2e_window PROPERTIES TIMEOUT 240
        ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
endif()
