# quoril_area(NAME DIR [SUBDIRS folder...] [TEST_SUBDIRS folder...] [DEPS area...] [LIBS target...]
#             [TEST_PROPERTIES prop value...])
#
# Defines the static library quoril_<NAME> from the .cpp files directly in src/<DIR> and in
# its listed SUBDIRS (one library whose folders show its stages), and,
# when tests/<NAME>/ (or its listed TEST_SUBDIRS) holds .cpp files, the GoogleTest program
# quoril_<NAME>_tests registered with CTest. DEPS are other areas (linked publicly); LIBS are
# outside libraries.
# An area without sources yet is an INTERFACE library, so others can already depend on it.
function(quoril_area name dir)
  cmake_parse_arguments(A "" "" "SUBDIRS;TEST_SUBDIRS;DEPS;LIBS;TEST_LIBS;TEST_PROPERTIES" ${ARGN})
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
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${deps} ${A_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${deps} ${A_LIBS})
  endif()

  set(test_globs ${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp)
  foreach(s IN LISTS A_TEST_SUBDIRS)
    list(APPEND test_globs ${CMAKE_SOURCE_DIR}/tests/${name}/${s}/*.cpp)
  endforeach()
  file(GLOB tests CONFIGURE_DEPENDS ${test_globs})
  if(tests)
    add_executable(${target}_tests ${tests})
    target_include_directories(${target}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${target}_tests PRIVATE ${target} ${A_TEST_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${target}_tests
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      PROPERTIES ENVIRONMENT "QUORIL_SOURCE_DIR=${CMAKE_SOURCE_DIR}" TIMEOUT 600 ${A_TEST_PROPERTIES})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUORIL_AREAS ${target})
endfunction()
