# The library's tests on the Qt test main, one executable so its files share
# unity batches (listed in batches of eight, files with the same headers
# together):
#   the SQLite layer, schema and migrations, the repository and its stores;
#   history, sets, tag edits, merges, smart rules, track values, the track
#   filter, play sessions and duplicate finding;
#   transition and set planning, automix settings, file discovery and the
#   exported music library, artwork, tag reading and folder watching.
qf_add_test(qf_library_qt_tests QT SHARDS 2
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SQLiteDatabaseTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SchemaTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MigrationFixtureTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RepositoryTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AnalysisStoreTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CueStoreTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CrateStoreTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RemovalTests.cpp

    ${CMAKE_CURRENT_LIST_DIR}/HistoryAndSetsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TagEditTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MergeTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SmartRulesTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibraryTrackTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TrackFilterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlaySessionTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DuplicateFinderTests.cpp

    ${CMAKE_CURRENT_LIST_DIR}/TransitionPlanningTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AutomixSettingsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DiscoveryTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArtworkStoreTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MetadataReaderTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WatchTests.cpp
  LIBS qf_library qf_files Qt6::Gui PkgConfig::SQLITE3)
