# The H.264 movie writer and the movie probe (no Qt in them; the Qt test main).
target_sources(qf_engine_platform_qt_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MovieTests.cpp)
target_link_libraries(qf_engine_platform_qt_tests PRIVATE qf_media)
