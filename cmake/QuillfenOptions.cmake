# Build-wide flags. Never -ffast-math: NaN sentinels and isnan checks carry meaning.
option(QF_BUILD_TESTS "Build the test suite" ON)
option(QF_BUILD_BENCH "Build the benchmarks" ON)
option(QF_BUILD_APP "Build the application" ON)
option(QF_BUILD_FUZZERS "Build the libFuzzer targets in fuzz/ (Clang only; see scripts/fuzz)" OFF)
set(QF_SANITIZE "" CACHE STRING "Sanitizer build: empty, address (ASan+UBSan) or thread (TSan)")

add_compile_options(-Wall -Wextra -g -fno-fast-math)
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" OR CMAKE_BUILD_TYPE STREQUAL "Release")
  string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g -DNDEBUG")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g -DNDEBUG")
endif()

if(QF_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # GCC 12 with ASan reports the inactive members of a moved std::variant
  # (json::Value, SQLiteDatabase::Value) as maybe uninitialised; false, and
  # the normal build still checks the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  add_compile_definitions(QF_SANITIZER_BUILD=1)
elseif(QF_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(QF_SANITIZER_BUILD=1)
elseif(NOT QF_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QF_SANITIZE must be empty, address or thread")
endif()

# Fuzzing: every library instrumented for libFuzzer with ASan and UBSan; the
# fuzz targets themselves link the libFuzzer main (fuzz/CMakeLists.txt).
if(QF_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT QF_SANITIZE STREQUAL "")
    message(FATAL_ERROR "QF_BUILD_FUZZERS needs Clang (CXX=clang++-16) and no QF_SANITIZE")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # libstdc++ 12 hides <expected> unless __cpp_concepts >= 202002L, which Clang 16 does not report.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-builtin-macro-redefined> $<$<COMPILE_LANGUAGE:CXX>:-Wno-macro-redefined> $<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L>)
  add_compile_definitions(QF_SANITIZER_BUILD=1)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()
