qf_add_test(qf_bridge_tests QT
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/WavTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClipStoreTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CaptureTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BreakFinderTests.cpp
  LIBS qf_bridge qf_media)
# Real renders on Rubber Band; several at once in one test, so also under ThreadSanitizer.
qf_add_test(qf_bridge_render_tests TSAN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RendererTests.cpp
  LIBS qf_bridge)
