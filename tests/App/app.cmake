# The quillfen binary on an X screen: launch, hand-over, frames, ending.
# Runs only inside Xvfb (the ".xvfb" test); without a display it skips.
if(TARGET quillfen)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QF_XCB IMPORTED_TARGET xcb)
  if(QF_XCB_FOUND)
    add_executable(qf_app_launch_tests ${CMAKE_CURRENT_LIST_DIR}/AppLaunchTests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/TutorialLaunchTests.cpp ${CMAKE_CURRENT_LIST_DIR}/HarnessLaunchTests.cpp)
    # The bench run and the automix render on the binary.
    target_sources(qf_app_launch_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/HarnessJobsLaunchTests.cpp)
    target_link_libraries(qf_app_launch_tests PRIVATE qf_test_support_qt qf_core qf_library qf_media PkgConfig::QF_XCB Qt6::Gui)
    target_compile_definitions(qf_app_launch_tests PRIVATE QF_QUILLFEN="$<TARGET_FILE:quillfen>"
      QF_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens" QF_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_dependencies(qf_app_launch_tests quillfen)
    # The automix render end to end (about 30 s of real time): an entry of its own.
    qf_add_xvfb_test(qf_app_launch_tests FILTER -HarnessJobsOnTheBinary.AnAutomixRender*)
    qf_add_xvfb_test(qf_app_launch_tests NAME qf_automix_render_tests.xvfb
      FILTER HarnessJobsOnTheBinary.AnAutomixRender*)
  endif()
  add_test(NAME qf_install_tests COMMAND ${CMAKE_CURRENT_LIST_DIR}/install-test.sh ${CMAKE_BINARY_DIR})
endif()

# The launch-argument tests run in qf_engine_platform_qt_tests (AudioEngine/qt.cmake).
