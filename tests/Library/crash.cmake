# The library file under SIGKILL: a forked writer killed at random moments, the
# file checked after each kill. Its own executable: it forks, so nothing else
# should be running in the process.
qf_add_test(qf_library_crash_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CrashSafetyTests.cpp
  LIBS qf_library PkgConfig::SQLITE3)
# Two processes opening one new library file at the same moment (forks too).
qf_add_test(qf_library_first_start_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FirstStartTests.cpp
  LIBS qf_library PkgConfig::SQLITE3)
