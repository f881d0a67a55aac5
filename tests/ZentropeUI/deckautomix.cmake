# Decks and automix, one QCoreApplication process. First the deck model on
# the recording fake engine deck (view model, FX, poll, loops, cues,
# transport, grid edits and tap tempo, beat sync across two decks), loading
# and stems on the load rig, and the load pipeline on the real engine deck,
# decoder, waveform pass and separator. Then automix: the controller on its
# own (options, queue, status text, measures), its run through the app model
# on fakes, heard on the real engine (queue and bridges too), and in motion on
# fake decks in virtual time, with automatic bridge tracks from the recording
# fake bridge maker.
qf_add_test(qf_deck_automix_tests SHARDS 10 QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeckViewModelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckFXTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckPollTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckLoopTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckCueTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckTransportTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckGridEditTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/BeatSyncTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckLoadingTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckStemTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckPipelineTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AutomixControllerTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AutomixRunTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AutomixSoundTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AutomixQueueSoundTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AutomixBridgeSoundTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AutomixPlayingTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AutomixMixingTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AutomixBridgeTests.cpp
  LIBS qf_automix_test_support qf_automix_sound_support qf_bridge_maker_test_support Qt6::Test)
