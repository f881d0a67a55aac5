# Bridges into sets through the hub: on a maker that completes on command,
# and on one that renders real bridges into the library.
add_library(qf_bridge_maker_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/RenderingBridgeMaker.cpp)
target_include_directories(qf_bridge_maker_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(qf_bridge_maker_test_support PUBLIC qf_ui_models qf_bridge)
qf_add_test(qf_app_bridge_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppBridgeTests.cpp
  LIBS qf_app_test_support qf_bridge_maker_test_support Qt6::Test)
