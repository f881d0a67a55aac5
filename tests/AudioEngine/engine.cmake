# The engine on a JACK server (each test in its own process).
qf_add_test(qf_engine_jack_tests QT SERIAL ISOLATED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DJEngineJackTests.cpp
  LIBS qf_engine)
