# The time-pitch and player nodes of the audio graph.
qf_add_test(qf_timepitch_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TimePitchTests.cpp
  LIBS qf_audio)
qf_add_test(qf_player_tests QT TSAN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PlayerTests.cpp
  LIBS qf_audio)
