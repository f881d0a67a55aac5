qf_add_test(qf_bridge_tests QT
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/WavTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClipStoreTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CaptureTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BreakFinderTests.cpp
  LIBS qf_bridge qf_media)
# The renderer's tests (real renders on Rubber Band, several at once) run in
# qf_offline_tsan_tests (tests/Analysis/offline.cmake), also under ThreadSanitizer.
