# The engine deck and the cue routing matrices.
qf_add_test(qf_deck_tests QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeckTests.cpp ${CMAKE_CURRENT_LIST_DIR}/CueRouterTests.cpp
  LIBS qf_engine)
qf_add_test(qf_deck_concurrency_tests QT TSAN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeckConcurrencyTests.cpp
  LIBS qf_engine)
