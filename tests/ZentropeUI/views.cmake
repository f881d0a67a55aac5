# Widgets and windows on the offscreen platform (QApplication test main),
# with the program's fonts pinned; screenshots go to build/screens/, and the
# tests meant for a real X screen run again under Xvfb, filtered, under the
# names they had as executables of their own.

# On the app model (AppHarness fakes) and deck stand-ins: the deck panel, its
# clock and tempo column, the mixer and the deck row's screenshots, the mixer
# and the real main view with every view installed on the app model, a DJ's
# first session on the real window (import, analyse, load, play, sync and
# mix, with the real engine pumped by hand; screenshots of every step in
# build/screens/walkthrough/), keyboard shortcuts routed through a real
# window, and the app's driver timer inside a menu's event loop; the menu bar
# (AppCommands) with a screenshot of each open menu. Then the
# library model's sets, crates, history and merging (a QApplication for the
# clipboard; the save panel, trash and clipboard are real or recorded).
# The menu bar's tests need the app library, which the sanitizer builds leave out.
set(qf_app_gui_app_sources)
set(qf_app_gui_app_libs)
if(TARGET qf_app)
  set(qf_app_gui_app_sources ${CMAKE_CURRENT_LIST_DIR}/../App/AppCommandsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Skins/ThemeWindowAppTests.cpp)
  set(qf_app_gui_app_libs qf_app)
endif()
qf_add_test(qf_app_gui_tests SHARDS 4 GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/support/PinnedFonts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/support/Screenshot.h
          ${CMAKE_CURRENT_LIST_DIR}/support/Screenshot.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/DeckViewTestSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/DeckPanelViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/TrackHeaderViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/BeatGridToolsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/DeckScreenTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/TempoSectionViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/MixerViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/DeckViewScreenTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/MixerAppTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/JogPlatterViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/OverviewWaveformViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/DeckMotionAppTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/PadTestSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/PerformancePadsViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/PadPagesTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/DeckControlsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Shell/MainViewAppTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Shell/HeaderBarTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/support/OutputRig.h
          ${CMAKE_CURRENT_LIST_DIR}/Shell/WalkthroughTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AppModel/KeyboardRoutingTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Automix/AutomixDriverTimerTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Automix/AutomixTabAppTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Automix/AutomixTabRunTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryModel/LibrarySetsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryModel/LibraryCratesTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryModel/LibraryHistoryTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryModel/LibraryMergeTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryModel/LibraryCollectionsSupport.h
          ${qf_app_gui_app_sources}
          ${CMAKE_CURRENT_LIST_DIR}/Skins/SkinTestSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/Skins/SkinWindowTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Browser/TrackMenuSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/Browser/TrackMenuAppTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Bridges/BridgesViewAppTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Sampler/SamplerViewAppTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AnnouncerPanel/AnnouncerViewAppTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/SetPlanner/SetPlannerAppTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Browser/LibrarySidebarTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Browser/LibrarySidebarAppTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryTools/LibraryToolsAppTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Controllers/ControllerViewsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryTools/DuplicatesAppTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Harness/TutorialDirectorLaunchTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Harness/TutorialDirectorTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Harness/DevSnapshotTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Harness/AutomixRenderTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Harness/ViewTreeDumpTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AnnouncerPanel/AnnouncerLibraryAppTests.cpp
  LIBS qf_ui_widgets ${qf_app_gui_app_libs} qf_app_test_support qf_automix_sound_support qf_automix_test_support
       Qt6::Test Qt6::Widgets)
target_compile_definitions(qf_app_gui_tests PRIVATE QF_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")
qf_add_xvfb_test(qf_app_gui_tests NAME qf_walkthrough_tests.xvfb FILTER Walkthrough.*)
qf_add_xvfb_test(qf_app_gui_tests NAME qf_deck_motion_screen_tests.xvfb FILTER DeckMotionScreens.*)
qf_add_xvfb_test(qf_app_gui_tests NAME qf_header_screen_tests.xvfb FILTER HeaderBar.*:OutputBanner.*)
if(TARGET qf_app)
  qf_add_xvfb_test(qf_app_gui_tests NAME qf_menu_screen_tests.xvfb FILTER Screens.EveryMenuOpenOverTheWindow:AppCommands.*)
endif()
qf_add_xvfb_test(qf_app_gui_tests NAME qf_skin_window_tests.xvfb FILTER SkinWindow.*:ThemeWindowScreens.*)
qf_add_xvfb_test(qf_app_gui_tests NAME qf_tour_screen_tests.xvfb FILTER WelcomeTourOnTheWindowScreens.*)
qf_add_xvfb_test(qf_app_gui_tests NAME qf_browser_window_screen_tests.xvfb
  FILTER MainViewOnAppModel.TheStripAndTheSearchFieldOnTheRealWindow)
qf_add_xvfb_test(qf_app_gui_tests NAME qf_tag_editor_window_tests.xvfb FILTER TagEditorOnTheWindow.*)
qf_add_xvfb_test(qf_app_gui_tests NAME qf_bridges_tab_tests.xvfb FILTER BridgesTab.*)
qf_add_xvfb_test(qf_app_gui_tests NAME qf_sidebar_screen_tests.xvfb FILTER SidebarScreens.*)
qf_add_xvfb_test(qf_app_gui_tests NAME qf_deck_screen_tests.xvfb FILTER DeckScreens.*)
qf_add_xvfb_test(qf_app_gui_tests NAME qf_sampler_screen_tests.xvfb FILTER SamplerScreens.*)
qf_add_xvfb_test(qf_app_gui_tests NAME qf_announcer_screen_tests.xvfb FILTER AnnouncerScreens.*)
qf_add_xvfb_test(qf_app_gui_tests NAME qf_setplanner_tab_tests.xvfb FILTER SetPlannerTab.*)
qf_add_xvfb_test(qf_app_gui_tests NAME qf_library_tools_window_tests.xvfb FILTER LibraryToolsWindow.*)
qf_add_xvfb_test(qf_app_gui_tests NAME qf_controller_screen_tests.xvfb FILTER ControllerScreens.*:ControllerPill.AFailingPort*:MIDILearnWindow.ClearAll*)

# Views on a fake app model or none: the main view and its parts and its
# screenshot, both decks' waveforms in the main window as pictures, the
# waveform strip, the tiled scrolling waveform and its input, painted
# controls, the keyboard shortcuts sheet, the pinned fonts' scripts, meters, the frame canvas and the wheel catcher, the open and
# watch panels, and the library browser's panel and track table and the
# panel's screenshot.
qf_add_test(qf_view_gui_tests GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/support/PinnedFonts.cpp
          ${CMAKE_CURRENT_LIST_DIR}/support/Screenshot.h
          ${CMAKE_CURRENT_LIST_DIR}/support/Screenshot.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Shell/FakeMainViewHost.h
          ${CMAKE_CURRENT_LIST_DIR}/support/WidgetTestSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/Shell/MainViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Shell/MainViewScreenTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Shell/OutputBannerTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Shell/ShortcutsViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Shell/WelcomeTourTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/WaveformScreenTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/WaveStripTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckViews/ScrollingWaveformTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Foundation/ControlsTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Foundation/FontTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Foundation/LevelMeterViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Foundation/FrameCanvasTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Foundation/OpenPanelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Shell/WatchPanelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Browser/LibraryTableSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/Browser/LibraryPanelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Browser/LibraryPanelScreenTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Browser/BrowserBarsViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryTools/HistoryViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryTools/LibraryToolsViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/LibraryTools/DuplicatesViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Skins/SkinTestSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/Skins/ClothRendererTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Skins/DeckSkinViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Skins/ThemeEditorViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Automix/AutomixViewTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Browser/TrackMenuSupport.h
          ${CMAKE_CURRENT_LIST_DIR}/Browser/TrackMenuTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Browser/TagEditorTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Harness/FrameCaptureTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Harness/TutorialOverlayTests.cpp
  LIBS qf_ui_widgets qf_ui_test_support Qt6::Test)
target_compile_definitions(qf_view_gui_tests PRIVATE QF_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")
# The two "Screens" tests by name: the suite spans both screenshot files.
qf_add_xvfb_test(qf_view_gui_tests NAME qf_ui_screen_tests.xvfb FILTER Screens.EmptyMainView)
qf_add_xvfb_test(qf_view_gui_tests NAME qf_library_screen_tests.xvfb
  FILTER Screens.LibraryPanelWithAThousandTracks)
qf_add_xvfb_test(qf_view_gui_tests NAME qf_waveform_screen_tests.xvfb FILTER WaveformScreens.*)
qf_add_xvfb_test(qf_view_gui_tests NAME qf_history_screen_tests.xvfb
  FILTER History.TheLibraryPanelShowsItWhileTheSidebarIsOnHistory)
qf_add_xvfb_test(qf_view_gui_tests NAME qf_duplicates_screen_tests.xvfb
  FILTER Duplicates.CardsKeeperAndMerge:Duplicates.OneGroupMergedIsAllTidy:Duplicates.MergeAllIsOneUndoStep)
qf_add_xvfb_test(qf_view_gui_tests NAME qf_shortcuts_screen_tests.xvfb FILTER Screens.ShortcutsSheet:ShortcutsSheet.*)
# The cloth renderer and its views on llvmpipe (offscreen they skip, saying why).
qf_add_xvfb_test(qf_view_gui_tests NAME qf_cloth_tests.xvfb FILTER Cloth*.*:SkinScreens.*:ThemeViews.Cloth*)
qf_add_xvfb_test(qf_view_gui_tests NAME qf_browser_screen_tests.xvfb FILTER BrowserScreens.*)
qf_add_xvfb_test(qf_view_gui_tests NAME qf_automix_screen_tests.xvfb FILTER AutomixScreens.*)
qf_add_xvfb_test(qf_view_gui_tests NAME qf_track_menu_screen_tests.xvfb
  FILTER TrackMenuOnTable.TheOpenMenuWithRatingOpenAndTheRedRemoval:TagSheet.Screenshots)
# The tiles at pixel ratio 2 (Qt's scale factor on the offscreen platform).
add_test(NAME qf_waveform_tests.scale2
  COMMAND qf_view_gui_tests --gtest_filter=TiledWaveform.*:ScrollingWaveformInput.*)
set_tests_properties(qf_waveform_tests.scale2 PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2")
