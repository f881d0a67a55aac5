# Real-time safety of the render path: by hand on the null output (counters
# and a seccomp filter on the render thread), and on a JACK server under
# background analysis load.
qf_add_test(qf_realtime_safety_tests QT SERIAL
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RealtimeSafetyTests.cpp
  LIBS qf_engine)
qf_add_test(qf_realtime_jack_tests QT SERIAL ISOLATED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RealtimeJackTests.cpp
  LIBS qf_engine qf_analysis)
