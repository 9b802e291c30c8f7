# vesperly_subsystem(NAME DEPS...): one static library per subsystem folder from its *.cc files,
# and one test program from its *_test.cc files. Globbing keeps units addable without touching
# the build files.

option(VESPERLY_TEST_PCH "Precompile gtest, gmock and nlohmann-json for the test programs" ON)

# A sanitizer build runs every case several times slower (each in its own process), so it gives
# each case more time before ctest calls it hung.
if(VESPERLY_SANITIZE OR VESPERLY_TSAN)
  set(vesperly_test_timeout_default 600)
else()
  set(vesperly_test_timeout_default 120)
endif()
set(VESPERLY_TEST_TIMEOUT ${vesperly_test_timeout_default} CACHE STRING
    "Seconds each test case may run before ctest stops it")

# Under a sanitizer most of a case's time went on starting its process (the runtime maps its
# shadow memory and the program its libraries before the first line of the case), so there ctest
# runs each program as a few gtest processes, each a shard of its cases, rather than one process
# a case. The suites whose cases fail after others in one process (process-wide state those leave
# behind) are named in VESPERLY_TEST_PER_CASE_SUITES, a gtest filter after its program's name, and
# keep one process a case everywhere.
if(VESPERLY_SANITIZE OR VESPERLY_TSAN)
  set(vesperly_test_per_case_default OFF)
else()
  set(vesperly_test_per_case_default ON)
endif()
option(VESPERLY_TEST_PER_CASE "Run every test case in its own process" ${vesperly_test_per_case_default})
set(VESPERLY_TEST_SHARDS 4 CACHE STRING
    "Processes each test program's cases are split between when not run one process a case")
set(VESPERLY_TEST_PROGRAM_TIMEOUT 1800 CACHE STRING
    "Seconds one shard of a test program may run before ctest stops it")
set(VESPERLY_TEST_PER_CASE_SUITES
    base_test "GenerateLocalId.*"
    platform_test "ProcessArgs.*"
    views_test "AgentStatusTest.*:RuntimeReportTest.*:RuntimeStartup.*")

# The default preset turns warnings into errors, so a new one stops the build where it appears
# rather than scrolling by; the sanitizer and fuzz builds (other compilers, other checks) keep
# them as warnings.
option(VESPERLY_WERROR "Treat compiler warnings as errors" OFF)
set(VESPERLY_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(VESPERLY_WERROR)
  list(APPEND VESPERLY_WARNINGS -Werror)
endif()

# The test programs' and benchmarks' own units carry line tables and function names only (-g1 in
# RelWithDebInfo): a backtrace, a failing line and a breakpoint on a line still work, a test's
# local variables are not shown. Full -g took about a quarter more of each test batch's compile;
# the product libraries they link keep it. An empty value leaves the build type's own -g.
set(VESPERLY_TEST_DEBUG_INFO "-g1" CACHE STRING
    "Debug information option of the test programs' and benchmarks' own units in RelWithDebInfo")
set(VESPERLY_TEST_DEBUG_OPTIONS "$<$<CONFIG:RelWithDebInfo>:${VESPERLY_TEST_DEBUG_INFO}>")

# The test programs' own units (assertions, fixtures, the shared precompiled header) are compiled
# at -Og in RelWithDebInfo: they need no -O2, and -Og took about a third less of a core per test
# batch (-O1 about a fifth; README, Build time). The product libraries they link keep -O2, and so
# do the benchmarks, whose baselines are their own code. An empty value leaves the build type's
# own optimisation. The precompiled header takes the same option as its users, or gcc would not
# use it.
set(VESPERLY_TEST_OPTIMIZE "-Og" CACHE STRING
    "Optimisation option of the test programs' own units in RelWithDebInfo (not the benchmarks)")
set(VESPERLY_TEST_OPTIMIZE_OPTIONS "$<$<CONFIG:RelWithDebInfo>:${VESPERLY_TEST_OPTIMIZE}>")

# One precompiled header for every test program: the same three headers, parsed once per build
# rather than once per program (each copy is about 160 MB of disk and 20-30 s of a core). A
# program's own definitions do not reach these headers, so reusing the one header is sound.
if(VESPERLY_TEST_PCH)
  set(vesperly_test_pch_source ${CMAKE_BINARY_DIR}/vesperly_test_pch.cc)
  if(NOT EXISTS ${vesperly_test_pch_source})
    file(WRITE ${vesperly_test_pch_source} "// The test programs' shared precompiled header.\n")
  endif()
  add_library(vesperly_test_pch OBJECT ${vesperly_test_pch_source})
  target_compile_options(vesperly_test_pch PRIVATE ${VESPERLY_WARNINGS} ${VESPERLY_TEST_DEBUG_OPTIONS}
    ${VESPERLY_TEST_OPTIMIZE_OPTIONS})
  target_link_libraries(vesperly_test_pch PRIVATE GTest::gmock GTest::gtest nlohmann_json::nlohmann_json)
  target_precompile_headers(vesperly_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>)
  # ccache caches a clang header only without its build time stamped in.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(vesperly_test_pch PRIVATE -Xclang -fno-pch-timestamp)
  endif()
endif()

# Each test program's files are compiled in batches, one unit per batch: the product headers, the
# templates they instantiate and gtest's assertion code are then compiled once a batch rather than
# once a file (a third to a half of a test program's compile time). The batch files include the
# sources by paths relative to the batch file, so a clone in another folder still hits ccache's
# objects (CMake's own UNITY_BUILD writes absolute paths). Names a test file keeps to itself
# (helpers and fixtures in its anonymous namespace) must differ between the files of one program.
# A developer's build compiles each test file on its own instead, as it does the product files: an
# edit to one test file then recompiles that file, not the five beside it in its batch.
if(vesperly_developer_build)
  set(vesperly_test_unity_default OFF)
else()
  set(vesperly_test_unity_default ON)
endif()
option(VESPERLY_TEST_UNITY "Compile each test program's files together in batches"
       ${vesperly_test_unity_default})
set(VESPERLY_TEST_UNITY_BATCH 6 CACHE STRING "Test files compiled together in one unit")

# The test command on a CI machine (CI=true when configured) starts with an empty compiler cache
# on as few as two cores, where every unit's compile counts and nobody edits: there the product
# libraries are compiled in batches too, and every unit carries line tables only. A developer's
# build keeps one unit a file, so an edit recompiles one file, and full -g in the product code.
# The fuzz build compiles its own list of units and keeps them apart.
set(vesperly_ci_build OFF)
set(vesperly_debug_info_default "")
if(vesperly_ci_configure)
  set(vesperly_debug_info_default "-g1")
  if(NOT VESPERLY_FUZZ)
    set(vesperly_ci_build ON)
  endif()
endif()
# A product library's files that share a unit share its anonymous namespace too: the names each
# keeps to itself must differ between the files of one library (a file that cannot carries
# SKIP_UNITY_BUILD_INCLUSION and is compiled alone).
option(VESPERLY_UNITY "Compile each product library's files together in batches" ${vesperly_ci_build})
set(VESPERLY_UNITY_BATCH 8 CACHE STRING "Product files compiled together in one unit")
# Added to every unit of every build type, after the build type's own flags, so "-g1" gives the
# whole build line tables and function names only. Empty leaves each build type's own -g.
set(VESPERLY_DEBUG_INFO "${vesperly_debug_info_default}" CACHE STRING
    "Debug information option of every unit (CI's test command: -g1)")
if(VESPERLY_DEBUG_INFO)
  add_compile_options(${VESPERLY_DEBUG_INFO})
endif()

# vesperly_unity_batches(OUT DIR SIZE WHAT SOURCES...): batch files in DIR, each including SIZE of
# SOURCES (WHAT names them in the files' comment line); OUT gets the batches and the sources that
# carry SKIP_UNITY_BUILD_INCLUSION, which are compiled on their own.
function(vesperly_unity_batches out dir size what)
  set(batches)
  set(index 0)
  set(count 0)
  set(text "")
  set(sources)
  set(alone)
  foreach(src IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE src)
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      list(APPEND alone ${src})
    else()
      list(APPEND sources ${src})
    endif()
  endforeach()
  list(LENGTH sources total)
  foreach(src IN LISTS sources)
    file(RELATIVE_PATH rel ${dir} ${src})
    string(APPEND text "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR total "${total} - 1")
    if(count EQUAL size OR total EQUAL 0)
      set(batch ${dir}/batch_${index}.cc)
      # Rewritten only when its list changes, so an unchanged batch is not compiled again.
      file(CONFIGURE OUTPUT ${batch} CONTENT "// Generated: ${what} files compiled as one unit.\n${text}")
      list(APPEND batches ${batch})
      math(EXPR index "${index} + 1")
      set(count 0)
      set(text "")
    endif()
  endforeach()
  set(${out} ${batches} ${alone} PARENT_SCOPE)
endfunction()

# TEST_PROPERTIES are the test program's ctest properties (vesperly_test's PROPERTIES).
function(vesperly_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;TEST_PROPERTIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  set(units ${sources})
  list(LENGTH sources source_count)
  if(VESPERLY_UNITY AND source_count GREATER 1)
    vesperly_unity_batches(units ${CMAKE_CURRENT_BINARY_DIR}/vesperly_${name}_batches
      ${VESPERLY_UNITY_BATCH} product ${sources})
  endif()
  add_library(vesperly_${name} STATIC ${units})
  target_include_directories(vesperly_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(vesperly_${name} PRIVATE ${VESPERLY_WARNINGS})
  # gcc takes every file a batch includes for a header, and a header's type with a member of an
  # anonymous-namespace type is a fault there; in a .cc of its own it is sound.
  if(NOT units STREQUAL sources AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(vesperly_${name} PRIVATE -Wno-subobject-linkage)
  endif()
  target_link_libraries(vesperly_${name} PUBLIC ${ARG_DEPS})
  if(tests)
    vesperly_test(${name}_test SOURCES ${tests} DEPS vesperly_${name} ${ARG_TEST_DEPS}
                  PROPERTIES ${ARG_TEST_PROPERTIES})
  endif()
endfunction()

# Each test case runs in its own process under ctest (outside VESPERLY_TEST_PER_CASE=OFF, above), so
# process-wide state starts fresh per case.
# The simulator's folder comes first on PATH, exactly as the demo does it. PROPERTIES adds test
# properties (for example a RESOURCE_LOCK for tests that need one fixed port). Each case carries
# its program's name as a label, so `ctest -L store_test` runs one program's cases.
function(vesperly_test name)
  cmake_parse_arguments(ARG "" "LAUNCHER" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  set(sources ${ARG_SOURCES})
  list(LENGTH sources source_count)
  if(VESPERLY_TEST_UNITY AND source_count GREATER 1)
    vesperly_unity_batches(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_batches
      ${VESPERLY_TEST_UNITY_BATCH} test ${ARG_SOURCES})
  endif()
  add_executable(${name} ${sources})
  # LAUNCHER runs the program, for the case list and for every case (a private network namespace).
  if(ARG_LAUNCHER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${ARG_LAUNCHER})
  endif()
  target_compile_options(${name} PRIVATE ${VESPERLY_WARNINGS} ${VESPERLY_TEST_DEBUG_OPTIONS}
    ${VESPERLY_TEST_OPTIMIZE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vesperly_testing GTest::gmock GTest::gtest_main)
  # The headers every test file pays for most, from the one shared precompiled header. ccache still
  # caches these objects with the sloppiness scripts/lib/bootstrap.sh sets; VESPERLY_TEST_PCH=OFF
  # turns it off.
  if(VESPERLY_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM vesperly_test_pch)
  endif()
  add_dependencies(${name} vesperly-macsim-links)
  # The sanitizers' options for tests (halt on undefined behaviour, a smaller ASan quarantine),
  # linked as an object of the program since nothing references it.
  if(VESPERLY_SANITIZE OR VESPERLY_TSAN)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src/testing/sanitizer_defaults.cc)
  endif()
  set(environment "PATH=${MACSIM_BIN_DIR}:$ENV{PATH}")
  set(per_case_suites "")
  list(FIND VESPERLY_TEST_PER_CASE_SUITES ${name} index)
  if(index GREATER -1)
    math(EXPR index "${index} + 1")
    list(GET VESPERLY_TEST_PER_CASE_SUITES ${index} per_case_suites)
  endif()
  if(VESPERLY_TEST_PER_CASE OR per_case_suites)
    set(filter)
    if(NOT VESPERLY_TEST_PER_CASE)
      set(filter TEST_FILTER "${per_case_suites}")
    endif()
    gtest_discover_tests(${name}
      NO_PRETTY_VALUES
      DISCOVERY_TIMEOUT 60
      ${filter}
      PROPERTIES ENVIRONMENT "${environment}"
                 ENVIRONMENT_MODIFICATION "VESPERLY_MACSIM_BIN=set:${MACSIM_BIN_DIR}"
                 TIMEOUT ${VESPERLY_TEST_TIMEOUT}
                 LABELS ${name}
                 ${ARG_PROPERTIES})
  endif()
  if(NOT VESPERLY_TEST_PER_CASE)
    # gtest's own sharding splits the rest of the program's cases between VESPERLY_TEST_SHARDS
    # processes.
    set(shard_environment ${environment} GTEST_TOTAL_SHARDS=${VESPERLY_TEST_SHARDS})
    if(per_case_suites)
      list(APPEND shard_environment "GTEST_FILTER=-${per_case_suites}")
    endif()
    math(EXPR last "${VESPERLY_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}/shard${shard} COMMAND ${name} --gtest_brief=1)
      set_tests_properties(${name}/shard${shard} PROPERTIES
        ENVIRONMENT "${shard_environment};GTEST_SHARD_INDEX=${shard}"
        ENVIRONMENT_MODIFICATION "VESPERLY_MACSIM_BIN=set:${MACSIM_BIN_DIR}"
        TIMEOUT ${VESPERLY_TEST_PROGRAM_TIMEOUT}
        # A shard runs a share of a whole program, so it starts before the single cases rather
        # than last, alone on one core, in a run without ctest's timings of an earlier one.
        COST 100
        LABELS ${name}
        ${ARG_PROPERTIES})
    endforeach()
  endif()
endfunction()

# vesperly_path_definitions(TARGET NAME PATH [NAME PATH]...): passes each PATH (a file or folder of
# the checkout or the build, generator expressions allowed) to TARGET as the string NAME, relative
# to the folder TARGET's program is built in; the program reads it with beside_own_program()
# (platform/own_program.h). No compile command then holds the checkout's absolute place, so a
# clone in another folder reuses ccache's objects, the precompiled headers' included.
function(vesperly_path_definitions target)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name path)
    target_compile_definitions(${target} PRIVATE
      ${name}="$<PATH:RELATIVE_PATH,${path},$<TARGET_FILE_DIR:${target}>>")
  endwhile()
endfunction()
