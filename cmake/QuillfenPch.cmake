# Precompiled headers, shared: a handful of host targets each precompile one
# set of heavy headers (the standard library, Qt Core, Qt Gui, GoogleTest),
# and every other C++ target of the tree reuses the host that matches what it
# links, so those headers are parsed a few times per tree instead of once per
# file. qf_apply_precompiled_headers() runs at the end of the top-level
# CMakeLists.txt over every target, so targets added by any CMakeLists.txt or
# test fragment get it without a line of their own.
#
# A host and its users must agree on the flags GCC checks for a PCH (-fPIC,
# the defines the headers read), hence one host per Qt/GoogleTest combination
# linking the same imported targets. Where a user's flags differ the compiler
# ignores the PCH and reads the headers as text (correct, only slower), which
# is why each header set only holds headers every user of the host can reach.
# A target opts out with the property QF_NO_PCH.
#
# Off by default: measured on GCC 12 (cold, no cache) it saved no CPU. The
# headers' .gch files are 100-230 MB, and loading one costs a small file
# about what parsing its headers did (a 4 s file took 7-8 s); large test
# files gained 1-2 s. Turn it on with -DQF_PCH=ON to measure again.
option(QF_PCH "Precompile the standard, Qt and GoogleTest headers" OFF)
if(QF_PCH)
  if(QF_BUILD_FUZZERS)
    message(FATAL_ERROR "QF_PCH is for GCC trees; the Clang fuzz tree builds without it")
  endif()
  # -pthread everywhere (most targets get it from Qt or GoogleTest anyway):
  # the _REENTRANT it defines must match between a PCH and its users.
  add_compile_options(-pthread)
endif()

set(QF_PCH_STD <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <expected> <filesystem> <functional> <limits> <map> <memory> <mutex>
  <numbers> <optional> <set> <span> <string> <string_view> <thread> <unordered_map>
  <utility> <vector>)
set(QF_PCH_QT_CORE <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QDir>
  <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QCoreApplication> <QtCore/QPointer>
  <QtCore/QDateTime> <QtCore/QUrl> <QtCore/QTimer> <QtCore/QVariant> <QtCore/QHash>)
set(QF_PCH_QT_GUI <QtGui/QImage> <QtGui/QPainter> <QtGui/QColor> <QtGui/QFont>)
set(QF_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)

# Every target name reachable through the link libraries of target.
function(_qf_link_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      list(APPEND todo ${aliased})
    endif()
    get_target_property(type ${t} TYPE)
    set(libs "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND libs ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND libs ${iface})
    endif()
    foreach(l ${libs})
      # $<LINK_ONLY:x> and other generator expressions: take the name inside.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      if(NOT l MATCHES "^\\$<" AND TARGET ${l})
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The host for one flavour (std, core, gui, each optionally with gtest).
function(_qf_pch_host flavour gtest out)
  set(host qf_pch_${flavour})
  if(gtest)
    string(APPEND host _gtest)
  endif()
  if(NOT TARGET ${host})
    set(stub ${CMAKE_BINARY_DIR}/pch/${host}.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// Compiles the precompiled header of ${host}.\n")
    add_library(${host} STATIC EXCLUDE_FROM_ALL ${stub})
    set(headers ${QF_PCH_STD})
    if(flavour STREQUAL "core" OR flavour STREQUAL "gui")
      target_link_libraries(${host} PUBLIC Qt6::Core)
      list(APPEND headers ${QF_PCH_QT_CORE})
    endif()
    if(flavour STREQUAL "gui")
      target_link_libraries(${host} PUBLIC Qt6::Gui)
      list(APPEND headers ${QF_PCH_QT_GUI})
    endif()
    if(gtest)
      target_link_libraries(${host} PUBLIC GTest::gtest GTest::gmock)
      list(APPEND headers ${QF_PCH_GTEST})
    endif()
    target_precompile_headers(${host} PRIVATE ${headers})
  endif()
  set(${out} ${host} PARENT_SCOPE)
endfunction()

function(_qf_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _qf_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(qf_apply_precompiled_headers)
  if(NOT QF_PCH)
    return()
  endif()
  # The test fragments find GoogleTest in tests/ only; find it here too, so
  # its targets resolve when walking the link libraries.
  if(QF_BUILD_TESTS)
    find_package(GTest REQUIRED)
  endif()
  _qf_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
        OR t MATCHES "^qf_pch_")
      continue()
    endif()
    get_target_property(opt_out ${t} QF_NO_PCH)
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(opt_out OR own OR reuse)
      continue()
    endif()
    # Only C++ targets: the hosts hold no PCH for C files.
    get_target_property(sources ${t} SOURCES)
    set(cxx FALSE)
    set(c FALSE)
    foreach(s ${sources})
      if(s MATCHES "\\.(cpp|cc|cxx)$")
        set(cxx TRUE)
      elseif(s MATCHES "\\.c$")
        set(c TRUE)
      endif()
    endforeach()
    if(NOT cxx OR c)
      continue()
    endif()
    _qf_link_closure(${t} closure)
    set(flavour std)
    if(Qt6::Gui IN_LIST closure)
      set(flavour gui)
    elseif(Qt6::Core IN_LIST closure)
      set(flavour core)
    endif()
    set(gtest FALSE)
    if(GTest::gtest IN_LIST closure AND GTest::gmock IN_LIST closure)
      set(gtest TRUE)
    endif()
    _qf_pch_host(${flavour} ${gtest} host)
    target_precompile_headers(${t} REUSE_FROM ${host})
  endforeach()
endfunction()
