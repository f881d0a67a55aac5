# The deck model, on a recording fake engine deck. The fake, the manual poll
# timer, the library stand-in and the harness form a library of their own,
# for every test of a model that drives decks.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
add_library(qf_ui_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/support/FakeDeck.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/DeckTestSupport.cpp)
qf_cheap_test_build(qf_ui_test_support)
target_include_directories(qf_ui_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(qf_ui_test_support PUBLIC qf_ui_models)
qf_add_test(qf_deck_model_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeckViewModelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckFXTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckPollTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckLoopTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckCueTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckLoadingTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckStemTests.cpp
  LIBS qf_ui_test_support Qt6::Test)

# Transport, tempo and jog of one deck.
qf_add_test(qf_deck_transport_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeckTransportTests.cpp
  LIBS qf_ui_test_support Qt6::Test)

# The load pipeline on the real engine deck, decoder, waveform pass and separator.
qf_add_test(qf_deck_pipeline_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeckPipelineTests.cpp
  LIBS qf_ui_test_support)

# Beat-grid editing and tap tempo of one deck.
qf_add_test(qf_deck_grid_edit_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeckGridEditTests.cpp
  LIBS qf_ui_test_support Qt6::Test)
