# Shared build rules. Every folder under src/ is one library (orr_library); a large library keeps its sources in
# topic sub-folders (TOPICS), and a sub-folder that stands on its own is a library of its own (FOLDER).
# tests/<folder> mirrors it with one GoogleTest executable per library (orr_tests).

set(ORRINDAL_WARNINGS -Wall -Wextra -Wno-unused-parameter)
# GCC 12 reports std::string copies inlined at -O3 as overlapping memcpy calls (a known false positive of its
# -Wrestrict); the sanitizer and clang builds still check what it would.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND ORRINDAL_WARNINGS -Wno-restrict)
endif()
if(ORRINDAL_WERROR)
  list(APPEND ORRINDAL_WARNINGS -Werror)
endif()
# GCC compiles position-independent code as if any global function could be replaced by another library's at
# load time, and so inlines none into another, not even within one source file. Nothing of ours is meant to be
# replaced that way (clang assumes so already).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fno-semantic-interposition)
endif()

if(ORRINDAL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# Fuzz builds instrument everything for AddressSanitizer and UBSan, and every library for libFuzzer's coverage
# as well (ORRINDAL_COVERAGE, orr_library below); the fuzz targets themselves link libFuzzer (orr_fuzz below).
# Tests and benchmarks need no coverage counters. clang only.
set(ORRINDAL_COVERAGE "")
if(ORRINDAL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORRINDAL_BUILD_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  set(ORRINDAL_COVERAGE -fsanitize=fuzzer-no-link)
endif()
# Test and benchmark code may be compiled with an optimisation flag of its own (ORRINDAL_TEST_OPT, appended
# after the build type's): the test command uses -O0, since that code is compiled once per run and is thin, while
# the libraries under test keep the build type's optimisation.
set(ORRINDAL_TEST_OPT "" CACHE STRING "Optimisation flag for test and benchmark code (empty: the build type's)")
if(ORRINDAL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # Crypto++'s singletons (inlined from its headers) order their first use with atomic fences, which
  # ThreadSanitizer cannot model; GCC says so for every such use. Not our code, and not an error in it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
endif()

# Unity builds: each target compiles its sources in batches of ORRINDAL_UNITY_BATCH files, one translation unit
# per batch. The batch files live in the build tree and include the sources by paths relative to themselves,
# so that the same commit built from a clone in another folder gives the same compiler input (ccache hits).
set(ORRINDAL_UNITY_BATCH 24 CACHE STRING "Source files per unity translation unit")

# Precompiled headers (clang): the standard library headers (cmake/pch/StdHeaders.h), and for the test programs
# GoogleTest's and GoogleMock's as well (cmake/pch/TestHeaders.h), are parsed once per build tree instead of once
# per translation unit; with over a hundred fuzz targets of one source each, that parse was most of their compile
# time. A precompiled header must be compiled with the flags of its users (position-independent executable code
# or not, sanitizers, macros), and all the targets of a kind (libraries, test programs, fuzz targets) share theirs:
# an empty object library of each kind's flags (orr_pch_<kind>) compiles the header and the targets reuse it.
# Its users may add macros of their own (SDL's -D_REENTRANT, gSOAP's WITH_*), the header must not. ccache caches
# both the header and its users (CCACHE_SLOPPINESS in the top-level CMakeLists.txt; -fno-pch-timestamp keeps the
# header's bytes the same from one build to the next).
option(ORRINDAL_PCH "Precompile the standard library and GoogleTest headers once per build tree (clang)" ON)
set(_orr_pch_dir "${CMAKE_CURRENT_LIST_DIR}/pch")
# _orr_pch(<target> <kind> <header>): <target> uses the precompiled <header> of the targets of <kind>
# (library, tests or fuzz).
function(_orr_pch target kind header)
  if(NOT ORRINDAL_PCH OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  set(owner orr_pch_${kind})
  if(NOT TARGET ${owner})
    set(source "${PROJECT_BINARY_DIR}/${owner}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// Compiles the precompiled header of the ${kind} targets.\n")
    add_library(${owner} OBJECT "${source}")
    target_include_directories(${owner} PRIVATE "${PROJECT_SOURCE_DIR}/src")
    target_compile_options(${owner} PRIVATE ${ORRINDAL_WARNINGS} "SHELL:-Xclang -fno-pch-timestamp")
    if(kind STREQUAL "library")
      target_compile_options(${owner} PRIVATE ${ORRINDAL_COVERAGE})
    else()
      # The programs' flags: position-independent executable code (as CMake gives executables).
      set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${owner} PRIVATE -fPIE)
      target_include_directories(${owner} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    endif()
    if(kind STREQUAL "tests")
      target_compile_options(${owner} PRIVATE ${ORRINDAL_TEST_OPT} -Wno-self-assign-overloaded)
      target_link_libraries(${owner} PRIVATE GTest::gtest GTest::gmock)
    elseif(kind STREQUAL "fuzz")
      target_compile_options(${owner} PRIVATE -fsanitize=fuzzer)
      target_include_directories(${owner} PRIVATE "${PROJECT_SOURCE_DIR}/fuzz")
    endif()
    target_precompile_headers(${owner} PRIVATE "${_orr_pch_dir}/${header}")
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# _orr_sources(<out var> <folder> <sub-folders...>): the .cpp files of a folder and of the named sub-folders.
function(_orr_sources out folder)
  set(globs "${folder}/*.cpp")
  foreach(sub ${ARGN})
    list(APPEND globs "${folder}/${sub}/*.cpp")
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  list(SORT sources)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# _orr_unity(<target> <sources...>): with ORRINDAL_UNITY, the batch files that stand in for the sources.
function(_orr_unity out target)
  set(sources ${ARGN})
  if(NOT ORRINDAL_UNITY)
    set(${out} ${sources} PARENT_SCOPE)
    return()
  endif()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/unity")
  set(batches "")
  set(text "")
  set(count 0)
  set(index 0)
  list(LENGTH sources total)
  foreach(source ${sources})
    file(RELATIVE_PATH relative "${dir}" "${source}")
    string(APPEND text "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR total "${total} - 1")
    if(count EQUAL ORRINDAL_UNITY_BATCH OR total EQUAL 0)
      set(batch "${dir}/${target}_${index}.cpp")
      # Written only when its text changes, so that a configure run does not rebuild everything.
      file(CONFIGURE OUTPUT "${batch}" CONTENT "${text}" @ONLY)
      list(APPEND batches "${batch}")
      set(text "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  # The originals stay in the target for IDEs and dependency scanning, but are not compiled on their own.
  set_source_files_properties(${sources} PROPERTIES HEADER_FILE_ONLY ON)
  set(${out} ${batches} ${sources} PARENT_SCOPE)
endfunction()

# Layers: every library records the folders whose headers it owns, and its direct dependencies, in one file of
# the build tree (orrindal_libraries.txt) that tools/check_layers.py reads to refuse includes across layers.
set_property(GLOBAL PROPERTY ORR_LIBRARY_LINES "")
function(_orr_record target folders deps)
  set(names "")
  foreach(dep ${deps})
    if(NOT dep MATCHES "::" AND TARGET ${dep})
      list(APPEND names ${dep})
    endif()
  endforeach()
  string(REPLACE ";" "," folders_text "${folders}")
  string(REPLACE ";" "," names_text "${names}")
  set_property(GLOBAL APPEND PROPERTY ORR_LIBRARY_LINES "${target} ${folders_text} ${names_text}")
endfunction()

function(orr_write_library_table)
  get_property(lines GLOBAL PROPERTY ORR_LIBRARY_LINES)
  list(JOIN lines "\n" text)
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/orrindal_libraries.txt" CONTENT "${text}\n" @ONLY)
endfunction()

# orr_library(<target> [FOLDER <sub-folder>] [TOPICS <sub-folders...>] DEPS <targets and libraries...>
#             [PRIVATE_DEPS ...])
# Builds the library from the .cpp files of the calling folder (or of its sub-folder FOLDER) and of the topic
# sub-folders. Headers are included as "<Folder>/<Topic>/<Name>.h" relative to src/.
function(orr_library target)
  cmake_parse_arguments(ARG "" "FOLDER" "TOPICS;DEPS;PRIVATE_DEPS" ${ARGN})
  set(folder "${CMAKE_CURRENT_SOURCE_DIR}")
  if(ARG_FOLDER)
    set(folder "${folder}/${ARG_FOLDER}")
  endif()
  _orr_sources(sources "${folder}" ${ARG_TOPICS})
  _orr_unity(compiled ${target} ${sources})
  add_library(${target} STATIC ${compiled})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(${target} PRIVATE ${ORRINDAL_WARNINGS} ${ORRINDAL_COVERAGE})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  _orr_pch(${target} library StdHeaders.h)
  file(RELATIVE_PATH base "${PROJECT_SOURCE_DIR}/src" "${folder}")
  set(owned "${base}")
  foreach(sub ${ARG_TOPICS})
    list(APPEND owned "${base}/${sub}")
  endforeach()
  _orr_record(${target} "${owned}" "${ARG_DEPS};${ARG_PRIVATE_DEPS}")
endfunction()

set(ORRINDAL_TEST_SHARDS 4 CACHE STRING "CTest entries each test executable is split into (gtest sharding)")

# orr_tests(<library target> [FOLDER <sub-folder>] [TOPICS <sub-folders...>] [DEPS ...])
# One GoogleTest executable from the .cpp files of the calling folder (or FOLDER) and its topic sub-folders.
# CTest runs it as ORRINDAL_TEST_SHARDS shards in parallel: one process per shard rather than per test keeps
# start-up costs (sanitizers, static initialisation) from dominating, so every test must leave the process as it
# found it. Fixtures are found at run time (TestSupport/RunProgram.h: dataPath), from the ORRINDAL_SOURCE_DIR
# that CTest sets, so nothing about the checkout's location is compiled in.
# THREADED marks the tests of a library with thread code: the ThreadSanitizer build (ORRINDAL_TSAN) builds and
# runs exactly these executables, so the set follows from the folders, not from a list of files.
# THREADED_FILES <files...> (paths relative to the folder) marks them too, for a library whose thread code only a
# few test files reach: the ThreadSanitizer build compiles and runs just those files, the tests that start threads
# or drive the library's own. A test file that starts threads in such a folder must be named here.
function(orr_tests lib)
  cmake_parse_arguments(ARG "THREADED" "FOLDER;NAME" "TOPICS;DEPS;THREADED_FILES" ${ARGN})
  if(ARG_THREADED_FILES)
    set(ARG_THREADED TRUE)
  endif()
  if(ORRINDAL_TSAN AND NOT ARG_THREADED)
    return()
  endif()
  if(NOT TARGET threaded_tests)
    add_custom_target(threaded_tests)
  endif()
  set(exe ${lib}_tests)
  if(ARG_NAME)
    set(exe ${ARG_NAME})
  endif()
  set(folder "${CMAKE_CURRENT_SOURCE_DIR}")
  if(ARG_FOLDER)
    set(folder "${folder}/${ARG_FOLDER}")
  endif()
  _orr_sources(sources "${folder}" ${ARG_TOPICS})
  set(threaded_sources "")
  foreach(file ${ARG_THREADED_FILES})
    if(NOT EXISTS "${folder}/${file}")
      message(FATAL_ERROR "${exe}: THREADED_FILES names ${file}, which is not in ${folder}")
    endif()
    list(APPEND threaded_sources "${folder}/${file}")
  endforeach()
  if(ORRINDAL_TSAN AND threaded_sources)
    set(sources ${threaded_sources})
  endif()
  _orr_unity(compiled ${exe} ${sources})
  add_executable(${exe} ${compiled})
  target_compile_options(${exe} PRIVATE ${ORRINDAL_WARNINGS} ${ORRINDAL_TEST_OPT})
  # Tests assign objects to themselves on purpose (self-assignment must be harmless); clang would warn.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${exe} PRIVATE -Wno-self-assign-overloaded)
  endif()
  target_include_directories(${exe} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${exe} PRIVATE ${lib} ${ARG_DEPS} TestWorld GTest::gtest GTest::gmock GTest::gtest_main)
  _orr_pch(${exe} tests TestHeaders.h)
  if(ARG_THREADED)
    add_dependencies(threaded_tests ${exe})
  endif()
  set(env "ORRINDAL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  # Mesa is not instrumented: llvmpipe's rasteriser threads take and destroy locks that ThreadSanitizer sees
  # only from our side, and reports as races in our drawing calls. Under ThreadSanitizer llvmpipe rasterises
  # on the calling thread instead (the pixels are the same).
  if(ORRINDAL_TSAN)
    list(APPEND env "LP_NUM_THREADS=0")
  endif()
  math(EXPR last "${ORRINDAL_TEST_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${exe}/${shard} COMMAND ${exe} --gtest_brief=1)
    set_tests_properties(${exe}/${shard} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${ORRINDAL_TEST_SHARDS};GTEST_SHARD_INDEX=${shard};${env}")
  endforeach()
endfunction()

# orr_fixed_port_tests(<test executable> <gtest filter>)
# The tests the filter names open the system's fixed ports (TestSupport/World/NetNamespace.h). Wherever a network
# namespace can be made they run in one of their own in the sharded entries; where none can be made they run
# only in this entry, "<executable>/fixed_ports", which holds the one CTest lock of the fixed ports (and they
# are skipped, saying why, when another program holds one of their ports).
function(orr_fixed_port_tests exe filter)
  if(NOT TARGET ${exe})
    return()
  endif()
  add_test(NAME ${exe}/fixed_ports COMMAND ${exe} --gtest_brief=1 --gtest_filter=${filter})
  set_tests_properties(${exe}/fixed_ports PROPERTIES RESOURCE_LOCK orrindal_fixed_ports
    ENVIRONMENT "ORRINDAL_FIXED_PORTS_ENTRY=1;ORRINDAL_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()

# orr_bench(<name> <library targets...>)
# One bench program from the .cpp files of the calling folder; its main is the shared one of bench/Support,
# which prints the ratios of paired benchmarks after the run.
function(orr_bench name)
  _orr_sources(sources "${CMAKE_CURRENT_SOURCE_DIR}")
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${ORRINDAL_WARNINGS} ${ORRINDAL_TEST_OPT})
  # Test tools (tests/TestSupport, and the test world that starts the program) serve benchmarks too.
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARGN} bench_support TestWorld)
endfunction()

# orr_fuzz(<name> <source> <library targets...>)
# A libFuzzer target (fuzz/<Folder>/<Name>Fuzz.cpp defining LLVMFuzzerTestOneInput), part of fuzz_targets,
# with the shared fuzz support (fuzz/Support).
function(orr_fuzz name source)
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE ${ORRINDAL_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # Header-only test tools (tests/TestSupport) serve fuzz targets too.
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARGN} fuzz_support)
  _orr_pch(${name} fuzz StdHeaders.h)
  add_dependencies(fuzz_targets ${name})
endfunction()
