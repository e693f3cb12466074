# Declares one of the two shared libraries. The folders add their objects to it.
function(galvorn_library target export_name)
  file(CONFIGURE OUTPUT empty.cpp CONTENT "")
  add_library(${target} SHARED ${PROJECT_BINARY_DIR}/empty.cpp)
  add_library(Galvorn::${export_name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES
    EXPORT_NAME ${export_name} LINKER_LANGUAGE CXX INSTALL_RPATH "$ORIGIN"
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # Calls inside the library bind directly. A program that names nothing of the library still
  # loads it, for the loaders and attributes that it registers.
  target_link_options(${target} PRIVATE LINKER:-Bsymbolic-functions INTERFACE LINKER:--no-as-needed)
  # A symbol that nothing defines fails the link here rather than in a program of the library's
  # users. Sanitiser runtimes may come with the program only, so those builds leave it open.
  if(NOT GALVORN_SANITIZERS)
    target_link_options(${target} PRIVATE LINKER:-z,defs)
  endif()
endfunction()

# galvorn_folder([DEPENDS <lower folder>...] [USES <external target>...] [TEST_SHARDS <count>]
#                [TEST_ALONE <test>...])
#
# Declares the calling folder: the object library galvorn_<folder> from every source below it, and
# the program <folder>_test from tests/<folder>. The test links the objects of this folder and of
# all that it depends on, directly or not. Objects, unlike archives, keep their registrations.
# TEST_SHARDS splits a long test program into processes that run at once, and TEST_ALONE gives its
# longest tests entries of their own (galvorn_test_program).
function(galvorn_folder)
  cmake_parse_arguments(arg "" "TEST_SHARDS" "DEPENDS;USES;TEST_ALONE" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name ${folder})
  set(include_roots ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)

  set(objects "")
  foreach(lower IN LISTS arg_DEPENDS)
    get_property(lower_objects GLOBAL PROPERTY galvorn_objects_${lower})
    list(APPEND objects ${lower_objects})
  endforeach()
  list(REMOVE_DUPLICATES objects)

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS *.cpp)
  if(sources)
    add_library(galvorn_${name} OBJECT ${sources})
    target_include_directories(galvorn_${name} PRIVATE ${include_roots})
    target_link_libraries(galvorn_${name} PRIVATE ${arg_USES})
    galvorn_library_headers(galvorn_${name})
    list(APPEND objects $<TARGET_OBJECTS:galvorn_${name}>)
    if(folder MATCHES "^platform/")
      target_sources(QelPlatform PRIVATE $<TARGET_OBJECTS:galvorn_${name}>)
    else()
      target_sources(GalvornOperators PRIVATE $<TARGET_OBJECTS:galvorn_${name}>)
    endif()
  endif()
  set_property(GLOBAL PROPERTY galvorn_objects_${folder} ${objects})

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(GALVORN_DEVELOP AND tests)
    add_executable(${name}_test ${tests} ${objects})
    target_include_directories(${name}_test PRIVATE ${include_roots})
    target_link_libraries(${name}_test PRIVATE galvorn_test_support)
    galvorn_test_program(${name}_test ${folder} SHARDS ${arg_TEST_SHARDS} ALONE ${arg_TEST_ALONE})
  endif()
endfunction()

# The processes that CTest runs at once (./run sets it to JOBS).
cmake_host_system_information(RESULT processors QUERY NUMBER_OF_LOGICAL_CORES)
set(GALVORN_TEST_JOBS ${processors} CACHE STRING "Processes that CTest runs at once")

# galvorn_test_program(<target> <test name> [SHARDS <count>] [ALONE <test>...])
#
# Registers a test program with CTest under the given name. With SHARDS, the program's tests run in
# up to that many processes at once (cmake/run_shards), which CTest counts as that many processors
# and starts early, so that the longest programs do not end a parallel run alone. Each ALONE test, a
# GoogleTest name of one of the program's tests that runs for minutes, is an entry of its own,
# <test name>:<test> on one processor, which CTest starts before all others: it then neither
# starts last nor keeps the processors of the program's entry once the rest is done.
function(galvorn_test_program target name)
  cmake_parse_arguments(arg "" "SHARDS" "ALONE" ${ARGN})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  # Test bodies gain nothing from optimisation, and it triples their compile time.
  target_compile_options(${target} PRIVATE -O0)
  if(GALVORN_PCH)
    galvorn_test_headers()
    target_precompile_headers(${target} REUSE_FROM galvorn_test_headers)
  endif()
  add_dependencies(galvorn_tests ${target})
  set(shards ${PROJECT_SOURCE_DIR}/cmake/run_shards)
  set(arguments --gtest_brief=1)
  if(arg_ALONE)
    list(JOIN arg_ALONE ":" alone)
    list(APPEND arguments --gtest_filter=-${alone})
  endif()
  # A program takes at most half the processes that CTest runs at once: CTest starts an entry only
  # when as many are free, so that one counting them all waits for every other entry to end, and
  # then keeps the others from starting beside it while its last tests run.
  math(EXPR half "${GALVORN_TEST_JOBS} / 2")
  set(processes ${arg_SHARDS})
  if(processes GREATER half)
    set(processes ${half})
  endif()
  if(processes GREATER 1)
    add_test(NAME ${name} COMMAND ${shards} ${processes} $<TARGET_FILE:${target}> ${arguments})
    set_tests_properties(${name} PROPERTIES PROCESSORS ${processes} COST ${arg_SHARDS}00)
  else()
    add_test(NAME ${name} COMMAND ${target} ${arguments})
  endif()
  set(entries ${name})
  foreach(test IN LISTS arg_ALONE)
    # Through run_shards, which fails when the name no longer matches a test.
    add_test(NAME ${name}:${test}
             COMMAND ${shards} 1 $<TARGET_FILE:${target}> --gtest_brief=1 --gtest_filter=${test})
    set_tests_properties(${name}:${test} PROPERTIES COST 10000)
    list(APPEND entries ${name}:${test})
  endforeach()
  # The sanitisers make the code some times slower, and their tests share the cores with the
  # release and clang stages of a CI run: they have twice the time.
  if(GALVORN_SANITIZERS)
    set_tests_properties(${entries} PROPERTIES TIMEOUT 1800)
  else()
    set_tests_properties(${entries} PROPERTIES TIMEOUT 900)
  endif()
endfunction()

# With GALVORN_PCH, the test programs read GoogleTest, the standard headers they share and the
# test fixtures from one precompiled header, which saves a third to a half of a test's compile
# time. The compiled header differs from one build to the next, so that ccache can no longer share
# the tests between checkouts: only a one-off build, such as the CI's on a new machine, gains.
function(galvorn_test_headers)
  if(TARGET galvorn_test_headers)
    return()
  endif()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/test_headers.cpp CONTENT "int main() { return 0; }\n")
  add_executable(galvorn_test_headers ${PROJECT_BINARY_DIR}/test_headers.cpp)
  target_include_directories(galvorn_test_headers PRIVATE
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(galvorn_test_headers PRIVATE galvorn_test_support)
  target_compile_options(galvorn_test_headers PRIVATE -O0)
  target_precompile_headers(galvorn_test_headers PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> <algorithm> <cmath> <functional> <memory> <string> <vector>
    ${PROJECT_SOURCE_DIR}/tests/support/geometry_fixture.h)
endfunction()

# With GALVORN_PCH and clang, the objects of the libraries read the standard headers that nearly all
# of them include from one precompiled header: in C++20 <memory> brings <ostream> with it, and
# parsing those headers is more than half of the time clang takes over a unit at -O2 (0.57 s a
# unit with the header, 1.31 without); the code made is the same. GCC spends as long loading such
# a header as parsing it, so it does without.
function(galvorn_library_headers target)
  if(NOT GALVORN_PCH OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  get_property(first GLOBAL PROPERTY galvorn_library_headers)
  if(first)
    target_precompile_headers(${target} REUSE_FROM ${first})
  else()
    set_property(GLOBAL PROPERTY galvorn_library_headers ${target})
    target_precompile_headers(${target} PRIVATE
      <algorithm> <cmath> <functional> <memory> <optional> <string> <utility> <vector>)
  endif()
endfunction()
