qf_add_test(zt_kernel_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DeckKernelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FXKernelTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/KernelSignalTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/KernelAllocTests.cpp
  LIBS zt_kernel)
qf_add_test(zt_kernel_concurrency_tests TSAN
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KernelConcurrencyTests.cpp
  LIBS zt_kernel)
