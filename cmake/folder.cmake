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
    galvorn_unity(galvorn_${name} 16)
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

# galvorn_unity(<target> <batch size>)
#
# With GALVORN_UNITY, the target's sources are compiled <batch size> at a time, each batch one unit
# that includes them in turn: most of the time of a library unit, and of a test unit at -O0, goes
# to the headers that it reads and the inline code of theirs that it makes again, which a batch
# does once (32 library units of platform/geometry: 29.6 processor-seconds alone, 10.0 in batches
# of 16; 50.7 and 29.8 under the sanitisers); a test program's, at -O0, as many (16 test sources
# of surface/net under the sanitisers: 17.4 processor-seconds in batches of 8, 15.2 in one).
# A batch merges the anonymous namespaces of its sources, so that a name that two of them define
# is a redefinition there: a source of cmake/unity_apart.txt, from the root of the checkout, joins
# only a batch whose sources share no name with it, or one of its own (tools/unity_batches, which
# galvorn_unity_batches runs once every target is declared); one of cmake/unity_alone.txt stays
# alone.
function(galvorn_unity target batch)
  if(NOT GALVORN_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP
                                             GALVORN_UNITY_BATCH ${batch})
  set_property(GLOBAL APPEND PROPERTY galvorn_unity_targets ${target})
endfunction()

# Puts the sources of every target of galvorn_unity into its batches. CMake compiles alone a
# source with options, definitions or include folders of its own, or one that leaves the batches
# (SKIP_UNITY_BUILD_INCLUSION): those take no place in a batch. The batches are chosen from the
# sources as they are when the build folder is configured.
function(galvorn_unity_batches)
  if(NOT GALVORN_UNITY)
    return()
  endif()
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/unity_apart.txt apart REGEX "^[^#]")
  list(TRANSFORM apart PREPEND ${PROJECT_SOURCE_DIR}/)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/unity_alone.txt alone_sources REGEX "^[^#]")
  list(TRANSFORM alone_sources PREPEND ${PROJECT_SOURCE_DIR}/)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               cmake/unity_apart.txt cmake/unity_alone.txt tools/unity_batches tools/check_unity)
  set(own_settings SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
                   INCLUDE_DIRECTORIES)
  set(request "")
  get_property(targets GLOBAL PROPERTY galvorn_unity_targets)
  foreach(target IN LISTS targets)
    get_target_property(batch ${target} GALVORN_UNITY_BATCH)
    get_target_property(sources ${target} SOURCES)
    get_target_property(directory ${target} SOURCE_DIR)
    string(APPEND request "target ${target} ${batch}\n")
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.cpp$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${directory} NORMALIZE)
      set(kind free)
      if(source IN_LIST alone_sources)
        set(kind alone)
      elseif(source IN_LIST apart)
        set(kind apart)
      endif()
      foreach(property IN LISTS own_settings)
        get_source_file_property(value ${source} TARGET_DIRECTORY ${target} ${property})
        if(NOT value STREQUAL "NOTFOUND")
          set(kind "")
        endif()
      endforeach()
      if(kind)
        string(APPEND request "${kind} ${source}\n")
      endif()
    endforeach()
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/unity_request.txt "${request}")
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/unity_batches
                          ${PROJECT_BINARY_DIR}/unity_request.txt
                          ${PROJECT_BINARY_DIR}/unity_batches.cmake
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tools/unity_batches could not choose the unity batches")
  endif()
  include(${PROJECT_BINARY_DIR}/unity_batches.cmake)
endfunction()

# galvorn_test_program(<target> <test name> [SHARDS <count>] [ALONE <test>...])
#
# Registers a test program with CTest under the given name. With SHARDS, the entry <test name>#list
# lists the program's tests, and <count> entries <test name>#1 ... take them a few neighbours of one
# suite a process while much of the list is left, one at a time near its end, each entry as one
# processor (cmake/run_shards): CTest fills every processor that comes free with the next
# entry, whatever the program, and starts the workers of the programs with most shards first. An
# entry counting several processors waited until as many were free at once, while the short
# entries took each one as it came free, and then ran on with its last tests holding them all. Each
# ALONE test, a GoogleTest name of one of the program's tests that runs for minutes, is an entry of
# its own, <test name>:<test>, which CTest starts before all others, so that it does not start last.
#
# Every other entry waits until the lists of all programs in the run are made, a second or so, and
# then CTest hands out the processors by COST alone: otherwise a processor that one of the first
# lists to end leaves free would go to a worker whose list is made, or to a short program, and the
# program with most shards would start on what is left.
#
# A test has 900 s, under the sanitisers 1800 s: a program as a whole, or each test that a worker
# runs, a process of several tests as many times that. A worker's own time is its share of its
# program, which depends on how many of its workers CTest runs at once and on the load, many times
# its longest test: it has four times the limit, against a fault of its own.
function(galvorn_test_program target name)
  cmake_parse_arguments(arg "" "SHARDS" "ALONE" ${ARGN})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  # Test bodies gain nothing from optimisation, and it triples their compile time.
  target_compile_options(${target} PRIVATE -O0)
  if(GALVORN_PCH)
    galvorn_test_headers()
    target_precompile_headers(${target} REUSE_FROM galvorn_test_headers)
  endif()
  galvorn_unity(${target} 16)
  add_dependencies(galvorn_tests ${target})
  set(shards ${PROJECT_SOURCE_DIR}/cmake/run_shards)
  set(program $<TARGET_FILE:${target}>)
  set(arguments --gtest_brief=1)
  if(arg_ALONE)
    list(JOIN arg_ALONE ":" alone)
    list(APPEND arguments --gtest_filter=-${alone})
  endif()
  # The sanitisers make the code some times slower, and their tests share the cores with the
  # release and clang stages of a CI run: they have twice the time.
  if(GALVORN_SANITIZERS)
    set(limit 1800)
  else()
    set(limit 900)
  endif()
  # The entries that run a whole program or one test within the limit, and the workers, each of
  # whose tests has it.
  set(bounded "")
  set(workers "")
  if(arg_SHARDS GREATER 1)
    set(queue ${CMAKE_CURRENT_BINARY_DIR}/${target}_queue)
    add_test(NAME "${name}#list" COMMAND ${shards} --list ${queue} ${program} ${arguments})
    set_tests_properties("${name}#list" PROPERTIES
      FIXTURES_SETUP "${name}#tests" COST ${arg_SHARDS}01 TIMEOUT ${limit})
    set_property(TARGET galvorn_tests APPEND PROPERTY galvorn_test_lists "${name}#list")
    foreach(worker RANGE 1 ${arg_SHARDS})
      add_test(NAME "${name}#${worker}"
               COMMAND ${shards} --limit ${limit} --work ${queue} ${program} ${arguments})
      set_tests_properties("${name}#${worker}" PROPERTIES
        FIXTURES_REQUIRED "${name}#tests" COST ${arg_SHARDS}00)
      list(APPEND workers "${name}#${worker}")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${program} ${arguments})
    list(APPEND bounded ${name})
  endif()
  foreach(test IN LISTS arg_ALONE)
    # Through run_shards, which fails when the name no longer matches a test.
    add_test(NAME ${name}:${test}
             COMMAND ${shards} 1 ${program} --gtest_brief=1 --gtest_filter=${test})
    set_tests_properties(${name}:${test} PROPERTIES COST 10000)
    list(APPEND bounded ${name}:${test})
  endforeach()
  if(bounded)
    set_tests_properties(${bounded} PROPERTIES TIMEOUT ${limit})
  endif()
  if(workers)
    math(EXPR worker_limit "4 * ${limit}")
    set_tests_properties(${workers} PROPERTIES TIMEOUT ${worker_limit})
  endif()
  # Read when the build files are written, once every program has added its list.
  set_tests_properties(${bounded} ${workers} PROPERTIES
    DEPENDS "$<TARGET_PROPERTY:galvorn_tests,galvorn_test_lists>")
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

# With GALVORN_PCH, the objects of the libraries read the standard headers that nearly all of them
# include from one precompiled header: in C++20 <memory> brings <ostream> with it, and parsing those
# headers is more than half of a unit's time at -O2 (clang: 0.57 s a unit with the header, 1.31
# without; GCC: 0.60 s where 1.04, 2.00 where 2.62 under the sanitisers); the code made is the
# same. GCC 12 does not keep the diagnostic pragmas of a precompiled header, among them those with
# which the standard library silences its own false -Warray-bounds and -Wstringop-overflow in the
# copies of std::string: a unit that trips one of them builds without the header
# (SKIP_PRECOMPILE_HEADERS, as extrusion/clone_and_count.cpp).
function(galvorn_library_headers target)
  if(NOT GALVORN_PCH)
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

# galvorn_front_end_check(<target>)
#
# In a clang build, which compiles only what its tests run, the sources of a program that no test
# runs (the gallery, the benchmarks) still pass through clang's front end, with the target's flags
# and warnings as errors, so that a warning of clang's there stops the build as it does in the
# libraries: the object library <target>_front_end compiles none of them (cmake/front_end_only),
# and the target galvorn_front_end checks them all. The build of `all` builds the programs
# themselves, and leaves the check out.
function(galvorn_front_end_check target)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  add_library(${target}_front_end OBJECT EXCLUDE_FROM_ALL ${sources})
  target_link_libraries(${target}_front_end PRIVATE ${libraries})
  target_include_directories(${target}_front_end PRIVATE
    $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${target}_front_end PRIVATE
    $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  set_target_properties(${target}_front_end PROPERTIES
    CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/front_end_only)
  if(NOT TARGET galvorn_front_end)
    add_custom_target(galvorn_front_end)
  endif()
  add_dependencies(galvorn_front_end ${target}_front_end)
endfunction()
