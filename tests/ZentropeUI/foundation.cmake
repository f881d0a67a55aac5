# UI models: none of these tests links widgets.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
# Colours, fonts and time texts: a QGuiApplication of their own (fonts need Gui).
qf_add_test(qf_ui_foundation_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GuiTestMain.cpp
          ${CMAKE_CURRENT_LIST_DIR}/HexColorTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ThemeTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/TimeFormatTests.cpp
  LIBS qf_ui_models)
qf_add_test(qf_ui_model_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FrameClockTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LevelMeterModelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LayoutSettingsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/MainLayoutTests.cpp
  LIBS qf_ui_models Qt6::Test)
# The theme store over real folders; the writer is the child the crash test kills.
add_executable(qf_theme_store_writer ${CMAKE_CURRENT_LIST_DIR}/ThemeStoreWriter.cpp)
target_link_libraries(qf_theme_store_writer PRIVATE qf_ui_models)
qf_add_test(qf_theme_store_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ThemeStoreTests.cpp ${CMAKE_CURRENT_LIST_DIR}/ThemeStoreSupport.h
  LIBS qf_ui_models)
target_compile_definitions(qf_theme_store_tests PRIVATE QF_THEME_WRITER="$<TARGET_FILE:qf_theme_store_writer>")
add_dependencies(qf_theme_store_tests qf_theme_store_writer)
