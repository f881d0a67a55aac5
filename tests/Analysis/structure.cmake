qf_add_test(qf_analysis_structure_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EnergyAnalyzerTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StructureFeaturesComputeTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StructureAnalyzerTests.cpp
  LIBS qf_analysis)
