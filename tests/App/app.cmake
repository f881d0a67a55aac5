# The quillfen binary on an X screen: launch, hand-over, frames, ending.
# Runs only inside Xvfb (the ".xvfb" test); without a display it skips.
if(TARGET quillfen)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(QF_XCB IMPORTED_TARGET xcb)
  if(QF_XCB_FOUND)
    add_executable(qf_app_launch_tests ${CMAKE_CURRENT_LIST_DIR}/AppLaunchTests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/TutorialLaunchTests.cpp ${CMAKE_CURRENT_LIST_DIR}/HarnessLaunchTests.cpp)
    target_link_libraries(qf_app_launch_tests PRIVATE qf_test_support_qt qf_core qf_library qf_media PkgConfig::QF_XCB Qt6::Gui)
    target_compile_definitions(qf_app_launch_tests PRIVATE QF_QUILLFEN="$<TARGET_FILE:quillfen>"
      QF_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens" QF_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_dependencies(qf_app_launch_tests quillfen)
    qf_add_xvfb_test(qf_app_launch_tests)
  endif()
  add_test(NAME qf_install_tests COMMAND ${CMAKE_CURRENT_LIST_DIR}/install-test.sh ${CMAKE_BINARY_DIR})
endif()

# The launch-argument tests run in qf_engine_platform_qt_tests (AudioEngine/qt.cmake).
