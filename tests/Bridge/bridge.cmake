qf_add_test(qf_bridge_tests QT
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/WavTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClipStoreTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CaptureTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BreakFinderTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../Announcer/AudioBuffersTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../Announcer/SpeechRendererTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../Announcer/VoiceCatalogTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../Announcer/EspeakVoiceTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../Announcer/VoiceFXEspeakTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../Announcer/RealDropTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../Announcer/ElevenLabsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../Announcer/SpeechCacheTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../Announcer/APIKeyStoreTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../Announcer/SupertonicTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../Announcer/SupertonicEngineTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../Announcer/SupertonicSpeechTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../Announcer/HttpTransportTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../Announcer/AnnouncerChildTests.cpp
  LIBS qf_bridge qf_media qf_announcer)
# The Announcer's buffers, and its renders on the scripted synthesizer and on
# espeak-ng, are here (a Qt main): the Speech thread outlives a test, so none
# of them may join qf_offline_tests.
# The renderer's tests (real renders on Rubber Band, several at once) run in
# qf_offline_tsan_tests (tests/Analysis/offline.cmake), also under ThreadSanitizer.
# The keyring and the killed download run in a child of their own (one
# session bus per process).
add_executable(qf_announcer_child ${CMAKE_CURRENT_LIST_DIR}/../Announcer/AnnouncerChild.cpp)
target_link_libraries(qf_announcer_child PRIVATE qf_announcer)
target_compile_definitions(qf_bridge_tests PRIVATE QF_ANNOUNCER_CHILD="$<TARGET_FILE:qf_announcer_child>")
add_dependencies(qf_bridge_tests qf_announcer_child)
# Files a developer listens to after a test (the real voice model's line).
target_compile_definitions(qf_bridge_tests PRIVATE QF_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/test-output")
