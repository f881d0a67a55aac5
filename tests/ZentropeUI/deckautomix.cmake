# Decks and automix, one QCoreApplication process. First the deck model on
# the recording fake engine deck (view model, FX, poll, loops, cues,
# transport, grid edits and tap tempo, beat sync across two decks), loading
# and stems on the load rig, and the load pipeline on the real engine deck,
# decoder, waveform pass and separator. Then automix: the controller on its
# own (options, queue, status text, measures), its run through the app model
# on fakes, heard on the real engine (queue and bridges too), and in motion on
# fake decks in virtual time, with automatic bridge tracks from the recording
# fake bridge maker. Among the sound runs, the sampler's pads on the beat and
# an Announcer drop spoken by the system voice and heard through the master.
qf_add_test(qf_deck_automix_tests SHARDS 10 QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeckModel/DeckViewModelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckModel/DeckFXTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckModel/DeckPollTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckModel/DeckLoopTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckModel/DeckCueTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckModel/DeckTransportTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckModel/DeckGridEditTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckModel/BeatSyncTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckModel/DeckLoadingTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckModel/DeckStemTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/DeckModel/DeckPipelineTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Automix/AutomixControllerTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Automix/AutomixRunTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Automix/AutomixSoundTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Automix/AutomixQueueSoundTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Automix/AutomixBridgeSoundTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Automix/AutomixRealTimeSoundTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Sampler/SamplerSoundTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/AnnouncerPanel/AnnouncerSoundTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Automix/AutomixPlayingTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Automix/AutomixMixingTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Automix/AutomixBridgeTests.cpp
  LIBS qf_automix_test_support qf_automix_sound_support Qt6::Test)
