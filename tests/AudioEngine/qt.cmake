# Tests on the Qt test main (QCoreApplication), merged so their files share
# unity batches: engine files first, then the platform ones.
set(qf_audioengine_dir ${CMAKE_CURRENT_LIST_DIR})
set(qf_platform_dir ${CMAKE_CURRENT_LIST_DIR}/../Platform)

# Also run under ThreadSanitizer: deck retirement across threads, the mix
# recorder, the drop player, the audio graph and its thread, the player
# node, the MIDI connection released while messages arrive, and the task
# pool, and renders through the one Speech thread at once. TasksTests.cpp stays last: its child processes (QProcess starts them
# with a vfork-style clone) leave ThreadSanitizer's view of this process
# unreliable for any test after them, so tests joining from other areas are
# listed here, before it.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
qf_add_test(qf_audio_qt_tsan_tests QT TSAN
  SOURCES ${qf_audioengine_dir}/DeckConcurrencyTests.cpp
          ${qf_audioengine_dir}/MixRecorderTests.cpp
          ${qf_audioengine_dir}/DropPlayerTests.cpp
          ${qf_platform_dir}/AudioGraphTests.cpp
          ${qf_platform_dir}/AudioNodeTests.cpp
          ${qf_platform_dir}/AudioThreadTests.cpp
          ${qf_platform_dir}/PlayerTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../Controller/MIDIConnectionThreadTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../Announcer/SpeechThreadTests.cpp
          ${qf_platform_dir}/TasksTests.cpp
  LIBS qf_engine qf_audio qf_tasks qf_desktop qf_controller qf_announcer Qt6::Test)

# Processes that end while pool jobs run.
add_executable(qf_tasks_exit_child ${qf_platform_dir}/TasksExitChild.cpp)
target_link_libraries(qf_tasks_exit_child PRIVATE qf_tasks)
target_compile_definitions(qf_audio_qt_tsan_tests PRIVATE QF_TASKS_EXIT_CHILD="$<TARGET_FILE:qf_tasks_exit_child>")
add_dependencies(qf_audio_qt_tsan_tests qf_tasks_exit_child)

# The engine deck, cue routing, graph and outputs on scripted devices,
# decoding and the sampler; then core, files, models, settings, the
# time-pitch node and, with the application, its launch arguments.
set(qf_qt_sources
  ${qf_audioengine_dir}/DeckTests.cpp
  ${qf_audioengine_dir}/CueRouterTests.cpp
  ${qf_audioengine_dir}/DJEngineTests.cpp
  ${qf_audioengine_dir}/DecodingTests.cpp
  ${qf_audioengine_dir}/SamplerTests.cpp
  ${qf_platform_dir}/TimePitchTests.cpp
  ${qf_platform_dir}/CoreTests.cpp
  ${qf_platform_dir}/FilesTests.cpp
  ${qf_platform_dir}/SettingsTests.cpp
  ${qf_platform_dir}/ModelTests.cpp)
set(qf_qt_libs qf_engine qf_audio qf_core qf_files qf_model qf_settings)
if(TARGET qf_app)
  list(APPEND qf_qt_sources ${CMAKE_CURRENT_LIST_DIR}/../App/LaunchArgumentsTests.cpp)
  list(APPEND qf_qt_libs qf_app)
endif()
qf_add_test(qf_engine_platform_qt_tests QT SHARDS 2 SOURCES ${qf_qt_sources} LIBS ${qf_qt_libs})
# ModelTests.cpp declares a QObject.
set_target_properties(qf_engine_platform_qt_tests PROPERTIES AUTOMOC ON)
