# Every area and test program compiles its sources in batches, so the shared headers (most of a
# unit's time here) are parsed once per batch instead of once per file. The files of a batch share
# one anonymous namespace: helpers need names of their own. Batches of 32 also instantiate and
# generate the inline and template code their files share once instead of twice (the largest, an
# app batch, peaks under 2 GB of compiler memory), while an edit's rebuild stays one batch.
option(QUORIL_UNITY_BUILD "Compile the areas and their test programs in batches of sources" ON)
set(QUORIL_UNITY_BATCH 32 CACHE STRING "Sources per batch in a unity build")
# Sources that still repeat a short helper name of another file in their area (the panels'
# glyph constants and text helpers) compile alone until those helpers are shared.
set(QUORIL_SOURCES_ONE_BY_ONE
    src/ui/layers/fill_layer_editor.cpp
    src/ui/layers/layer_list_model.cpp
    src/ui/layers/layers_list.cpp
    src/ui/layers/layers_panel.cpp)
# Sources that reach Xlib themselves compile alone: its macros (None, Bool, Status) would
# rewrite the names of every later file in a batch.
set(QUORIL_XLIB_INCLUDE "#include .*(X11/|SDL_syswm\\.h)")
# Window tests reach Xlib through the harness headers and still compile in batches: after each
# file of a test batch every X macro is undefined again (xlib_macros_off.h), and the harness
# headers define them anew for the file that includes them (xlib_macros_on.h), even when
# their guarded bodies were read by an earlier file. Both lists come from this machine's X
# headers: the macros they define beyond the C headers they include.
function(quoril_xlib_macro_headers)
  set(dir ${CMAKE_BINARY_DIR}/xlib_macros)
  file(WRITE ${dir}/with.cpp "#include <stddef.h>\n#include <stdint.h>\n#include <limits.h>\n#include <sys/types.h>\n#include <X11/Xlib.h>\n#include <X11/Xutil.h>\n#include <X11/Xatom.h>\n#include <X11/extensions/Xdamage.h>\n#include <sys/ipc.h>\n#include <sys/shm.h>\n#include <X11/extensions/XShm.h>\n")
  file(WRITE ${dir}/without.cpp "#include <stddef.h>\n#include <stdint.h>\n#include <limits.h>\n#include <sys/types.h>\n#include <sys/ipc.h>\n#include <sys/shm.h>\n")
  foreach(kind with without)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dM -E ${dir}/${kind}.cpp OUTPUT_VARIABLE ${kind}
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(failed)
      set(QUORIL_XLIB_MACROS "" PARENT_SCOPE)
      return()
    endif()
    string(REPLACE ";" "\\;" ${kind} "${${kind}}")
    string(REPLACE "\n" ";" ${kind} "${${kind}}")
  endforeach()
  set(on "// Made by cmake/quoril.cmake from the X headers: every macro they define.\n")
  set(off "// Made by cmake/quoril.cmake: the macros of xlib_macros_on.h undefined.\n")
  foreach(line IN LISTS with)
    # Include guards (empty bodies) and reserved names stay: undefining a guard would read
    # the header's declarations a second time.
    if(line MATCHES "^#define ([A-Za-z][A-Za-z0-9_]*)(\\([^)]*\\))? (.+)$" AND NOT line IN_LIST without)
      string(APPEND on "${line}\n")
      string(APPEND off "#undef ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${dir}/xlib_macros_on.h CONTENT "${on}" @ONLY)
  file(CONFIGURE OUTPUT ${dir}/xlib_macros_off.h CONTENT "${off}" @ONLY)
  set(QUORIL_XLIB_MACROS ${dir} PARENT_SCOPE)
endfunction()
quoril_xlib_macro_headers()

function(quoril_unity target sources)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUORIL_UNITY_BATCH})
  foreach(f IN LISTS sources)
    file(STRINGS ${f} xlib REGEX "${QUORIL_XLIB_INCLUDE}")
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${f})
    if(xlib OR relative IN_LIST QUORIL_SOURCES_ONE_BY_ONE)
      set_source_files_properties(${f} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# quoril_strip_debug(TARGET): the program TARGET links without the libraries' debug information.
# Each of some hundred test and fuzz programs carried a copy of the line tables the program
# has, and writing and compressing that copy was most of a link's time (quoril_app_tests: 1.7
# CPU-s with it, 0.3 without) and of the build folder. Their crash reports and backtraces name
# functions from the symbol table, which stays; a debugger wants a Debug build, which keeps it all.
function(quoril_strip_debug target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Wl,--strip-debug>")
  endif()
endfunction()

# quoril_runs_programs(TARGET program...): the test program TARGET starts these programs, so
# building TARGET builds them too. Only its link waits for them: as a target dependency every
# unit of TARGET would wait until the whole program had linked (every library compiled), and
# the largest test batches would be the last work of a cold build, one core idle beside the
# final one.
function(quoril_runs_programs target)
  foreach(program IN LISTS ARGN)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
  endforeach()
endfunction()

# Test programs are mostly GoogleTest's expanded assertion and registration code, which the
# optimiser spends most of a unit's compile time on while it runs once per test. They compile
# at -Og: the libraries under test stay at the build type's level, and with no fast-math and no
# contraction the results are the same bits at every level. Nor do they carry debug information
# there: the line tables cost the largest test batch 4 to 12 % of its compile time and two
# thirds of its object size, while a failing check names its own file and line and a crashing
# program's backtrace names its functions (a Debug build has it all).
#
# They also share one precompiled header of the standard library and GoogleTest, parsed once
# for the whole build instead of once per unit. A precompiled header is only taken where the
# macros it saw are the same, so every test program defines _REENTRANT (which some pkg-config
# flags add and glibc ignores). The compiler cache needs to be told to trust the header's
# defines and build time to cache units that use it.
option(QUORIL_TEST_PCH "Test programs and libraries share precompiled headers" ON)
set(QUORIL_PCH_LAUNCHER
  "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${QUORIL_CCACHE}")
# quoril_use_pch(TARGET PCH): TARGET compiles with the shared precompiled header of PCH.
function(quoril_use_pch target pch)
  if(QUORIL_TEST_PCH)
    target_compile_definitions(${target} PRIVATE _REENTRANT)
    if(QUORIL_CCACHE)
      set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${QUORIL_PCH_LAUNCHER}")
    endif()
    if(NOT target STREQUAL pch)
      target_precompile_headers(${target} REUSE_FROM ${pch})
    endif()
  endif()
endfunction()
# quoril_pch(NAME LINK headers...): the target whose build makes a shared precompiled header.
function(quoril_pch name link)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${name}.cpp CONTENT "// The shared precompiled header ${name} is built with this unit.\n")
  add_library(${name} OBJECT ${CMAKE_BINARY_DIR}/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${link})
  target_precompile_headers(${name} PRIVATE ${ARGN})
endfunction()

# quoril_test_program(TARGET [header...]): with headers, TARGET precompiles a header of its own
# from the shared one's and those, for a program of many units that each read the same heavy
# project headers. The app tests' fixture reads most of the program's declarations: their own
# header takes some 10 CPU-s to make once and saves 2 to 3 in each of their dozen units.
function(quoril_test_program target)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og;-g0>")
  quoril_strip_debug(${target})
  if(ARGN AND QUORIL_TEST_PCH)
    quoril_use_pch(${target} ${target})
    target_precompile_headers(${target} PRIVATE ${QUORIL_TEST_PCH_HEADERS} ${ARGN})
  else()
    quoril_use_pch(${target} quoril_test_pch)
  endif()
endfunction()

# The libraries likewise share one precompiled header of the standard library and fmt (every
# library is built with the same flags and fmt's definitions).
set(QUORIL_TEST_PCH_HEADERS
    <algorithm> <array> <chrono> <cmath> <cstdint> <cstring> <expected> <filesystem> <fstream>
    <functional> <limits> <map> <memory> <optional> <set> <span> <string> <string_view>
    <thread> <unordered_map> <variant> <vector> <gtest/gtest.h>)
if(QUORIL_TEST_PCH)
  quoril_pch(quoril_test_pch GTest::gtest ${QUORIL_TEST_PCH_HEADERS})
  quoril_test_program(quoril_test_pch)
  quoril_pch(quoril_library_pch fmt::fmt
    <algorithm> <array> <chrono> <cmath> <cstdint> <cstring> <expected> <filesystem>
    <functional> <limits> <map> <memory> <optional> <set> <span> <string> <string_view>
    <unordered_map> <variant> <vector> <fmt/format.h>)
  quoril_use_pch(quoril_library_pch quoril_library_pch)
endif()

# quoril_frame_timed(FILE OUT): the tests of a window-test file including frame_gaps.h that
# time the window's frames, as "*Suite.Test" filters, or "*" for all of them. A test times
# frames when its own lines use the frame-gap measures; every test of the file does when the
# helpers above its first test use them, when no test's lines show which (the file times its
# own way) or when a test is parameterised (its names carry more than the suite's). The file's
# other tests (a click that closes a dialog, a mode chosen) wait for states, not times, and need
# the machine no more than any window test does.
function(quoril_frame_timed file out)
  file(READ ${file} text)
  # One list item per line: no separators or brackets of the list syntax inside.
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\\" "/" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(measure "(damage_times|frames_while_pointer_sweeps|quiet_frame_gap|median_gap|expect_steady_frames|XDamage)")
  set(current "")
  set(timed)
  foreach(line IN LISTS lines)
    if(line MATCHES "^(TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
      set(${out} "*" PARENT_SCOPE)
      return()
    elseif(line MATCHES "^(TEST|TEST_F)\\(")
      if(NOT line MATCHES "^(TEST|TEST_F)\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)")
        set(${out} "*" PARENT_SCOPE)
        return()
      endif()
      set(current "*${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
    elseif(line MATCHES "${measure}" AND NOT line MATCHES "^ *(#|//)")
      if(current STREQUAL "")
        set(${out} "*" PARENT_SCOPE)
        return()
      endif()
      list(APPEND timed "${current}")
    endif()
  endforeach()
  if(NOT timed)
    set(timed "*")
  endif()
  list(REMOVE_DUPLICATES timed)
  set(${out} ${timed} PARENT_SCOPE)
endfunction()

# quoril_area(NAME DIR [UNITY] [TEST_UNITY] [SUBDIRS folder...] [TEST_SUBDIRS folder...] [DEPS area...]
#             [LIBS target...] [TEST_PROPERTIES prop value...] [WINDOW_TESTS] [FIRST_SUITES suite...]
#             [TEST_PCH header...])
#
# Defines the static library quoril_<NAME> from the .cpp files directly in src/<DIR> and in
# its listed SUBDIRS (one library whose folders show its stages), and,
# when tests/<NAME>/ (or its listed TEST_SUBDIRS) holds .cpp files, the GoogleTest program
# quoril_<NAME>_tests registered with CTest. DEPS are other areas (linked publicly); LIBS are
# outside libraries. Both compile in batches (see QUORIL_UNITY_BUILD); the older UNITY and
# TEST_UNITY words are still accepted and change nothing.
# WINDOW_TESTS: the suites of test files that drive the real program on an X display (they
# include the window-test harnesses) each take a slot of the `window` resource, so a run caps
# how many start the program at once; the program's other tests run freely beside them. Those
# that time the window's frames run alone.
# FIRST_SUITES: suites whose tests take minutes each. A run with no recorded test times (every
# fresh clone, CI's among them) starts tests in the order they are declared, which left these
# last, running alone on one core at the end of the run; they start first instead, with a time
# limit of half an hour.
# TEST_PCH: project headers nearly every unit of the test program reads, precompiled for it
# (see quoril_test_program).
# An area without sources yet is an INTERFACE library, so others can already depend on it.
function(quoril_area name dir)
  cmake_parse_arguments(A "UNITY;TEST_UNITY;WINDOW_TESTS" "" "SUBDIRS;TEST_SUBDIRS;DEPS;LIBS;TEST_LIBS;TEST_PROPERTIES;FIRST_SUITES;TEST_PCH" ${ARGN})
  set(globs ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  foreach(s IN LISTS A_SUBDIRS)
    list(APPEND globs ${CMAKE_SOURCE_DIR}/src/${dir}/${s}/*.cpp)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  set(target quoril_${name})
  set(deps)
  foreach(d IN LISTS A_DEPS)
    list(APPEND deps quoril_${d})
  endforeach()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    if(QUORIL_UNITY_BUILD)
      quoril_unity(${target} "${srcs}")
    endif()
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${deps} ${A_LIBS})
    quoril_use_pch(${target} quoril_library_pch)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${deps} ${A_LIBS})
  endif()

  # Every area this one reaches through its libraries, for the test programs' support below.
  set(reached ${A_DEPS})
  foreach(d IN LISTS A_DEPS)
    get_property(further GLOBAL PROPERTY QUORIL_REACHES_${d})
    list(APPEND reached ${further})
  endforeach()
  list(REMOVE_DUPLICATES reached)
  set_property(GLOBAL PROPERTY QUORIL_REACHES_${name} ${reached})
  set(test_reached ${reached})
  foreach(l IN LISTS A_TEST_LIBS)
    if(l MATCHES "^quoril_(.+)$")
      get_property(further GLOBAL PROPERTY QUORIL_REACHES_${CMAKE_MATCH_1})
      list(APPEND test_reached ${CMAKE_MATCH_1} ${further})
    endif()
  endforeach()

  set(test_globs ${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp)
  foreach(s IN LISTS A_TEST_SUBDIRS)
    list(APPEND test_globs ${CMAKE_SOURCE_DIR}/tests/${name}/${s}/*.cpp)
  endforeach()
  file(GLOB tests CONFIGURE_DEPENDS ${test_globs})
  if(tests)
    add_executable(${target}_tests ${tests})
    if(QUORIL_UNITY_BUILD)
      quoril_unity(${target}_tests "${tests}")
    endif()
    quoril_test_program(${target}_tests ${A_TEST_PCH})
    # Outside the batches, so adding it leaves the batches as they were; compiled once for
    # every test program (a compile each would be some hundred on a cold build).
    if(NOT TARGET quoril_test_private_config)
      add_library(quoril_test_private_config OBJECT ${CMAKE_SOURCE_DIR}/tests/support/private_config.cpp)
      quoril_test_program(quoril_test_private_config)
      add_library(quoril_test_settings_per_test OBJECT ${CMAKE_SOURCE_DIR}/tests/support/settings_per_test.cpp)
      quoril_test_program(quoril_test_settings_per_test)
      target_link_libraries(quoril_test_settings_per_test PRIVATE quoril_settings GTest::gtest)
    endif()
    target_link_libraries(${target}_tests PRIVATE quoril_test_private_config)
    # A program whose code reads the settings folder gives each test an empty one of its own
    # (the settings area's own tests set up the folder each of them tests).
    if("settings" IN_LIST test_reached)
      target_link_libraries(${target}_tests PRIVATE quoril_test_settings_per_test)
    endif()
    target_include_directories(${target}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests ${QUORIL_XLIB_MACROS})
    if(QUORIL_UNITY_BUILD)
      set_target_properties(${target}_tests PROPERTIES UNITY_BUILD_CODE_AFTER_INCLUDE "#include \"xlib_macros_off.h\"")
    endif()
    target_link_libraries(${target}_tests PRIVATE ${target} ${A_TEST_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    # Window suites, and among them the tests that time the program's frames (frame_gaps.h):
    # those run alone, since a second program beside them on a small machine takes the very
    # CPU whose absence they would report.
    set(window_suites)
    set(timed_suites)
    set(timed_tests)
    if(A_WINDOW_TESTS)
      foreach(t IN LISTS tests)
        file(STRINGS ${t} harness REGEX "#include .*(screen_sampler|program_harness|program_window|real_display|frame_gaps|held_work)\\.h")
        if(harness)
          file(STRINGS ${t} declarations REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([A-Za-z0-9_]+,")
          file(STRINGS ${t} timed REGEX "#include .*frame_gaps\\.h")
          if(timed)
            quoril_frame_timed(${t} timed)
          endif()
          foreach(d IN LISTS declarations)
            string(REGEX REPLACE "^[A-Z_]+\\(([A-Za-z0-9_]+),.*" "*\\1.*" suite "${d}")
            if(timed STREQUAL "*")
              list(APPEND timed_suites "${suite}")
            else()
              list(APPEND window_suites "${suite}")
            endif()
          endforeach()
          if(timed AND NOT timed STREQUAL "*")
            list(APPEND timed_tests ${timed})
          endif()
        endif()
      endforeach()
      if(timed_suites)
        list(REMOVE_DUPLICATES timed_suites)
        list(REMOVE_ITEM window_suites ${timed_suites})
      endif()
      if(window_suites)
        list(REMOVE_DUPLICATES window_suites)
      endif()
    endif()
    set(first_suites)
    foreach(s IN LISTS A_FIRST_SUITES)
      if("*${s}.*" IN_LIST window_suites OR "*${s}.*" IN_LIST timed_suites)
        message(FATAL_ERROR "${s}: a window suite takes its place among the window tests, not first")
      endif()
      list(APPEND first_suites "${s}.*")
    endforeach()
    set(discovery DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    set(properties ENVIRONMENT "QUORIL_SOURCE_DIR=${CMAKE_SOURCE_DIR}" TIMEOUT 600 ${A_TEST_PROPERTIES})
    if(window_suites OR timed_suites OR first_suites)
      # Every test lands in exactly one discovery: the filters and the negation of them all.
      string(JOIN ":" window_filter ${window_suites})
      if(timed_tests)
        # The timed tests of suites whose other tests run among the window tests.
        string(JOIN ":" timed_negation ${timed_tests})
        string(APPEND window_filter "-${timed_negation}")
        list(APPEND timed_suites ${timed_tests})
      endif()
      string(JOIN ":" timed_filter ${timed_suites})
      string(JOIN ":" first_filter ${first_suites})
      string(JOIN ":" all_filter ${window_suites} ${timed_suites} ${first_suites})
      if(window_suites)
        gtest_discover_tests(${target}_tests ${discovery} TEST_FILTER "${window_filter}"
          PROPERTIES ${properties} RESOURCE_GROUPS window:1)
      endif()
      if(timed_suites)
        gtest_discover_tests(${target}_tests ${discovery} TEST_FILTER "${timed_filter}"
          PROPERTIES ${properties} RESOURCE_GROUPS window:1 RUN_SERIAL ON)
      endif()
      if(first_suites)
        # Recorded times, once a run has them, order the tests in place of this cost. Their
        # time limit guards against a hang, not a slow machine: a walk of several CPU-minutes
        # takes over ten on a machine loaded a hundredfold or beside four window tests on two
        # cores.
        gtest_discover_tests(${target}_tests ${discovery} TEST_FILTER "${first_filter}"
          PROPERTIES ${properties} COST 1000 TIMEOUT 1800)
      endif()
      gtest_discover_tests(${target}_tests ${discovery} TEST_FILTER "-${all_filter}" PROPERTIES ${properties})
    else()
      gtest_discover_tests(${target}_tests ${discovery} PROPERTIES ${properties})
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY QUORIL_AREAS ${target})
endfunction()
