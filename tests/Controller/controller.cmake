# The controller layer's tests join the shared executables by what they need.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)

# Plain values without Qt: messages, events, the DDJ-SB2 map and lights,
# soft takeover, the learnable actions and the learn map.
target_sources(qf_offline_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ControllerValuesTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DDJSB2Tests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControllerFeedbackTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LearnCatalogTests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MIDILearnMapTests.cpp)
target_link_libraries(qf_offline_tests PRIVATE qf_controller)
# The engine's stem order, read from its header alone: the values need no engine.
target_include_directories(qf_offline_tests PRIVATE $<TARGET_PROPERTY:zt_kernel,INTERFACE_INCLUDE_DIRECTORIES>)

# The connection on the Qt test main: over the in-process port, and over the
# ALSA sequencer where the kernel has one.
target_sources(qf_engine_platform_qt_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/MIDIConnectionTests.cpp)
target_link_libraries(qf_engine_platform_qt_tests PRIVATE qf_controller Qt6::Test)

# The hub (its learn flow, and the hub on a fake host over the in-process port) joins the UI models' Qt tests, which a later fragment
# (ZentropeUI/models.cmake) makes: added once every fragment has run.
cmake_language(EVAL CODE "
  cmake_language(DEFER CALL target_sources qf_ui_model_qt_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ControllerManagerLearnTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ControllerManagerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ControllerManagerAccess.h
    ${CMAKE_CURRENT_LIST_DIR}/FakeControllerHost.h)
  cmake_language(DEFER CALL target_link_libraries qf_ui_model_qt_tests PRIVATE qf_controller)")

# MIDIConnectionThreadTests.cpp (released while messages arrive) runs under
# ThreadSanitizer in qf_audio_qt_tsan_tests, listed in AudioEngine/qt.cmake
# where it must come before the task pool's tests.
