# The mix recorder, the drop and preview players and the sampler voices.
qf_add_test(qf_recorder_tests QT TSAN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MixRecorderTests.cpp
  LIBS qf_engine)
qf_add_test(qf_drop_player_tests QT TSAN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DropPlayerTests.cpp
  LIBS qf_engine)
qf_add_test(qf_sampler_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SamplerTests.cpp
  LIBS qf_engine)
