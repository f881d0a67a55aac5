# UI models: none of these tests links widgets.

# Colours, fonts and time texts: a QGuiApplication of their own (fonts need Gui).
qf_add_test(qf_ui_foundation_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Foundation/GuiTestMain.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Foundation/HexColorTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Foundation/ThemeTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Foundation/TimeFormatTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Skins/ClothValuesTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Skins/ThemeEditorRulesTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Harness/DevFlagsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Harness/DuckEnvelopeTests.cpp
  LIBS qf_ui_models)

# Automix in motion: the arithmetic of the run (the plain GoogleTest main).
qf_add_test(qf_automix_math_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Automix/AutomixMathTests.cpp
  LIBS qf_ui_models)

# The models on their own, one QCoreApplication process: the frame clock,
# level meters, layout settings and the main layout; play counting, the
# crash-recovery session file, its store and autosave; the theme store over
# real folders (its writer is the child the crash test kills). Then the
# library screen's model over a real file library: browsing, the analysis
# queue and automatic cues, the import pipeline (a file-work double; the
# end-to-end import runs the real analyser), folder watching, tempo, grid,
# cue, tag, rating, colour and removal edits with undo, and the browser
# cells' values, dates and thumbnails. Then the sampler model on recording
# voices, deck models over fake decks and generated WAVs; last the Announcer
# model on a real drop store, counting speakers and a recording drops player.
qf_add_test(qf_ui_model_qt_tests SHARDS 4 QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Foundation/FrameClockTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckModel/LevelMeterModelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Foundation/LayoutSettingsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Shell/MainLayoutTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/PlayHistoryTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/SessionSnapshotTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/SessionStoreTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Foundation/ThemeStoreTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Foundation/ThemeStoreSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/LibraryModel/LibraryViewModelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryModel/LibraryBrowseTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryModel/LibraryTextTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryModel/LibraryAnalysisTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryModel/LibraryImportTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryModel/LibraryWatchTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryModel/LibraryEditsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryModel/LibraryTagEditsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Browser/TrackCellsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Browser/BrowserBarsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Automix/AutomixForecastTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryTools/HistoryTextsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryTools/LibraryToolsTextsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryTools/DuplicatesSheetTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Bridges/BridgesTextTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SetPlanner/SetPlannerTextTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Browser/SidebarRulesTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryModel/FakeFileWork.h
          ${CMAKE_CURRENT_LIST_DIR}/LibraryModel/LibraryEditsSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/LibraryModel/LibraryCollectionsSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/Sampler/SamplerViewModelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AnnouncerPanel/AnnouncerKeysTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/support/SamplerTestSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/Harness/TutorialScriptTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Harness/TutorialNarrationTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Harness/TutorialAssemblyTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Harness/TutorialOverlayGeometryTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Harness/HarnessArgumentsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AnnouncerPanel/AnnouncerViewModelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AnnouncerPanel/AnnouncerTestSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/Harness/AutomixRenderRulesTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AnnouncerPanel/AudioFileNamesTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AnnouncerPanel/AnnouncerLibraryTextsTests.cpp
  LIBS qf_ui_models qf_ui_test_support qf_files Qt6::Test)
target_compile_definitions(qf_ui_model_qt_tests PRIVATE QF_THEME_WRITER="$<TARGET_FILE:qf_theme_store_writer>")
add_dependencies(qf_ui_model_qt_tests qf_theme_store_writer)
# The tutorial tests check the two developer scripts its error texts name.
target_compile_definitions(qf_ui_model_qt_tests PRIVATE QF_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
