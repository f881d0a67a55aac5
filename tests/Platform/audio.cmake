# The audio graph layer: engine, nodes, outputs, taps and retirement.
qf_add_test(qf_audio_tests QT TSAN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioGraphTests.cpp ${CMAKE_CURRENT_LIST_DIR}/AudioNodeTests.cpp
  LIBS qf_audio)
qf_add_test(qf_audio_thread_tests QT TSAN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioThreadTests.cpp
  LIBS qf_audio)
