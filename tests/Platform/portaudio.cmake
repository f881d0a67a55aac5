# The system device list and the PortAudio output (JACK tests skip without a server).
qf_add_test(qf_portaudio_tests QT SERIAL ISOLATED
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PortAudioTests.cpp
  LIBS qf_audio)
