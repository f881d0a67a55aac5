# Tests on the plain GoogleTest main (no Qt application), merged so their
# files share unity batches. Kernel files first: they share one header.
set(qf_audioengine_dir ${CMAKE_CURRENT_LIST_DIR})
set(qf_platform_dir ${CMAKE_CURRENT_LIST_DIR}/../Platform)

# The render kernel's decks, effects and signal paths, its allocation count
# on the render call, and the media probe.
qf_add_test(qf_audio_plain_tests SHARDS 2
  SOURCES ${qf_audioengine_dir}/DeckKernelTests.cpp
          ${qf_audioengine_dir}/FXKernelTests.cpp
          ${qf_audioengine_dir}/KernelSignalTests.cpp
          ${qf_audioengine_dir}/KernelAllocTests.cpp
          ${qf_platform_dir}/MediaProbeTests.cpp
  LIBS zt_kernel qf_media)

# Also run under ThreadSanitizer: the kernel from two threads, stem
# separation, the FFT and media decoding.
qf_add_test(qf_audio_plain_tsan_tests TSAN
  SOURCES ${qf_audioengine_dir}/KernelConcurrencyTests.cpp
          ${qf_audioengine_dir}/StemTests.cpp
          ${qf_platform_dir}/FFTTests.cpp
          ${qf_platform_dir}/MediaTests.cpp
  LIBS zt_kernel qf_engine qf_dsp qf_media)
