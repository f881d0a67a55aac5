qf_add_test(qf_model_tests QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModelTests.cpp LIBS qf_model)
set_target_properties(qf_model_tests PROPERTIES AUTOMOC ON)
