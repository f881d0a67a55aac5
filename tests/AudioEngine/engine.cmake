# The engine graph, its outputs and the device list, on scripted devices.
qf_add_test(qf_engine_graph_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DJEngineTests.cpp
  LIBS qf_engine)
qf_add_test(qf_engine_jack_tests QT SERIAL ISOLATED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DJEngineJackTests.cpp
  LIBS qf_engine)
