# Compiler and linker settings for everything built here. None of them reaches a consumer.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(PROJECT_IS_TOP_LEVEL AND NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()
string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")

# Without contraction the same input gives the same bits on every processor.
add_compile_options(-Wall -Wextra -Wshadow -ffp-contract=off -fno-math-errno
                    -fno-semantic-interposition)
if(GALVORN_WERROR)
  add_compile_options(-Werror)
endif()

if(GALVORN_SANITIZERS)
  add_compile_options(-fsanitize=${GALVORN_SANITIZERS} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${GALVORN_SANITIZERS})
endif()

# With paths relative to the checkout, all checkouts share one cache. In depend mode ccache takes
# the headers that a unit read from the compiler's own list of them, rather than running the
# preprocessor over it once more on each miss (7 % of a unit's time at -O2).
find_program(GALVORN_CCACHE ccache)
if(GALVORN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1
                                  CCACHE_DEPEND=1 ${GALVORN_CCACHE})
endif()

include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=mold GALVORN_HAS_MOLD)
if(GALVORN_HAS_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
