# File discovery, the exported music library, thumbnails and tag reading.
qf_add_test(qf_library_ingest_tests QT
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DiscoveryTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArtworkStoreTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MetadataReaderTests.cpp
  LIBS qf_library Qt6::Gui)
# Four tag reads at once; also run under ThreadSanitizer.
qf_add_test(qf_library_tag_thread_tests TSAN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MetadataReaderThreadTests.cpp
  LIBS qf_library)
