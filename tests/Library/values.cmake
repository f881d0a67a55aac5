# Plain values of the library: play history nights and exports, the on-air
# counter, the track filter and tempo bands.
qf_add_test(qf_library_values_tests QT
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PlaySessionTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrackFilterTests.cpp
  LIBS qf_library)
