# The plain GoogleTest main's tests of the analysis, the library and the
# bridge (work done away from the audio thread), merged across the three
# areas so their files share unity batches. Listed in batches of eight, files
# with the same headers together.

# Also run under ThreadSanitizer: only tests labelled for it belong here.
#   FFT, signal, onset, key and tempo analysis, parallel track analyses;
#   repository calls and tag reads from several threads, bridge renders.
qf_add_test(qf_offline_tsan_tests TSAN SHARDS 2
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/RealFFTTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/SignalTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/OnsetDetectorTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/KeyDetectorTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/TempoEstimatorTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/LiveTempoEstimatorTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/TempoStyleTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/PipelineParallelTests.cpp

    ${CMAKE_CURRENT_SOURCE_DIR}/Library/RepositoryThreadTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Library/MetadataReaderThreadTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Bridge/RendererTests.cpp
  LIBS qf_analysis_io qf_library qf_bridge)

# The rest:
#   analysis values (json, beat grids, keys, tempo maps, beat matching,
#   feature blobs), waveform and loudness;
#   energy and structure analysis, whole-file track analysis, the automix
#   planner, and the library file under SIGKILL and at first start;
#   the Announcer's stingers and voice effects (Rubber Band's threading off). Those two
#   fork children that open the library, so nothing here may leave a thread
#   behind: every other test keeps to the calling thread.
qf_add_test(qf_offline_tests SHARDS 4
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/JsonTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/BeatGridTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/MusicalKeyTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/TempoMapTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/BeatMatchTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/StructureFeaturesBlobTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/WaveformAnalyzerTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/LoudnessTests.cpp

    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/EnergyAnalyzerTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/StructureFeaturesComputeTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/StructureAnalyzerTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Analysis/PipelineTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Library/AutomixPlannerTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Library/CrashSafetyTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Library/FirstStartTests.cpp

    ${CMAKE_CURRENT_SOURCE_DIR}/Announcer/StingerTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Announcer/VoiceEffectsTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Announcer/VoiceProcessorTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Announcer/DropRecipeTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Announcer/DropComposerTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Announcer/DropStoreTests.cpp
  LIBS qf_analysis_io qf_library qf_announcer PkgConfig::SQLITE3)
