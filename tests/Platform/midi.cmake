# The MIDI service's pieces (byte reader, in-process port) on the Qt test main.
target_sources(qf_engine_platform_qt_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MidiTests.cpp)
target_link_libraries(qf_engine_platform_qt_tests PRIVATE qf_midi)
