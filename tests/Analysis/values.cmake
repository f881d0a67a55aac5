qf_add_test(qf_analysis_values_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/JsonTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/BeatGridTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MusicalKeyTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TempoMapTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/BeatMatchTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StructureFeaturesBlobTests.cpp
  LIBS qf_analysis)
