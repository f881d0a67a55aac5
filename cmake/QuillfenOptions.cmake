# Build-wide flags. Never -ffast-math: NaN sentinels and isnan checks carry meaning.
option(QF_BUILD_TESTS "Build the test suite" ON)
option(QF_BUILD_BENCH "Build the benchmarks" ON)
option(QF_BUILD_APP "Build the application" ON)
option(QF_BUILD_FUZZERS "Build the libFuzzer targets in fuzz/ (Clang only; see scripts/fuzz)" OFF)
set(QF_SANITIZE "" CACHE STRING "Sanitizer build: empty, address (ASan+UBSan) or thread (TSan)")

# Line tables (-g1) are all stack traces and profilers need, and cost far less
# to build than full debug information; -DQF_FULL_DEBUG_INFO=ON for a debugger.
option(QF_FULL_DEBUG_INFO "Full debug information (-g) instead of line tables (-g1)" OFF)
if(QF_FULL_DEBUG_INFO)
  set(QF_DEBUG_INFO -g)
else()
  set(QF_DEBUG_INFO -g1)
endif()
add_compile_options(-Wall -Wextra ${QF_DEBUG_INFO} -fno-fast-math)
if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" OR CMAKE_BUILD_TYPE STREQUAL "Release")
  string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
  # The sanitizer and fuzz trees build at -O1, the level their runtimes are
  # documented for: it keeps their reports' frames, and instrumented code
  # compiles about a third faster than at -O2.
  set(qf_opt -O2)
  if(QF_SANITIZE OR QF_BUILD_FUZZERS)
    set(qf_opt -O1)
  endif()
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "${qf_opt} ${QF_DEBUG_INFO} -DNDEBUG")
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "${qf_opt} ${QF_DEBUG_INFO} -DNDEBUG")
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

# Unity builds compile a target's files in batches of eight. Most of a file's
# cost here is parsing the same Qt, gtest and standard headers, so batching
# roughly divides it by the batch. Every tree builds this way, so the program
# that is tested is the one that ships; names private to a file must not
# clash within its target. -DQF_UNITY_BUILD=OFF compiles file by file.
option(QF_UNITY_BUILD "Compile each target's sources in batches" ON)
set(CMAKE_UNITY_BUILD ${QF_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)

# lld links the many test executables several times faster than ld.bfd
# (scripts/packages installs it); the default linker where it is missing.
option(QF_USE_LLD "Link with lld where the compiler can use it" ON)
if(QF_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld QF_HAVE_LLD)
  if(QF_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# The compiler cache. It only caches files compiled with a precompiled header
# (cmake/QuillfenPch.cmake) when told the PCH's defines and time macros may be
# trusted, and the PCH itself is always newer than the checkout's headers:
# the launcher sets that sloppiness, so every build caches, however its
# environment is set (scripts/common.sh exports the same).
find_program(CCACHE_PROGRAM ccache)
find_program(QF_ENV_PROGRAM env)
if(CCACHE_PROGRAM)
  set(qf_ccache_sloppiness pch_defines,time_macros,include_file_mtime,include_file_ctime)
  if(QF_ENV_PROGRAM)
    set(qf_launcher ${QF_ENV_PROGRAM} CCACHE_SLOPPINESS=${qf_ccache_sloppiness} ${CCACHE_PROGRAM})
  else()
    set(qf_launcher ${CCACHE_PROGRAM})
  endif()
  set(CMAKE_CXX_COMPILER_LAUNCHER ${qf_launcher})
  set(CMAKE_C_COMPILER_LAUNCHER ${qf_launcher})
endif()
