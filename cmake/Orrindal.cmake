# Shared build rules. Every folder under src/ is one library whose sources are the .cpp files in that
# folder (not its sub-folders, which are libraries of their own); tests/<folder> is its one test executable.

set(ORRINDAL_WARNINGS -Wall -Wextra -Wno-unused-parameter)

if(ORRINDAL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# Fuzz builds instrument every library for coverage as well as AddressSanitizer and UBSan; the fuzz targets
# themselves link libFuzzer (orr_fuzz below). clang only.
if(ORRINDAL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORRINDAL_BUILD_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ORRINDAL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# orr_library(<target> DEPS <targets and libraries...>)
# Builds the library from the .cpp files of the calling folder. Headers are included as
# "<Folder>/<Name>.h" relative to src/.
function(orr_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(${target} PRIVATE ${ORRINDAL_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

set(ORRINDAL_TEST_SHARDS 4 CACHE STRING "CTest entries each test executable is split into (gtest sharding)")

# orr_tests(<library target> [DEPS ...])
# One GoogleTest executable from the .cpp files of the calling folder. CTest runs it as ORRINDAL_TEST_SHARDS
# shards in parallel: one process per shard rather than per test keeps start-up costs (sanitizers, static
# initialisation) from dominating, so every test must leave the process as it found it.
function(orr_tests lib)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(exe ${lib}_tests)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${exe} ${sources})
  target_compile_options(${exe} PRIVATE ${ORRINDAL_WARNINGS})
  target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${exe} PRIVATE ${lib} ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${exe} PRIVATE
    ORRINDAL_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    ORRINDAL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  math(EXPR last "${ORRINDAL_TEST_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${exe}/${shard} COMMAND ${exe} --gtest_brief=1)
    set_tests_properties(${exe}/${shard} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${ORRINDAL_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

# orr_bench(<name> <library targets...>)
function(orr_bench name)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# orr_fuzz(<name> <source> <library targets...>)
# A libFuzzer target (fuzz/<Folder>/<Name>Fuzz.cpp defining LLVMFuzzerTestOneInput), part of fuzz_targets.
function(orr_fuzz name source)
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE ${ORRINDAL_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARGN})
  add_dependencies(fuzz_targets ${name})
endfunction()
