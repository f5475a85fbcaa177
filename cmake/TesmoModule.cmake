# tesmo_module(<folder> DEPS <targets...>)
#
# One library target per top-level folder: every .cpp below the folder that is not under a
# tests/ directory. The .cpp files of all the module's tests/ directories make one test program,
# "<module folder with dots>.tests" (core/tests and core/notation/tests -> core.tests); the files
# named <name>_test.cpp hold the tests, the others their helpers. Every <name>_test.cpp is
# registered in CTest as "<folder path with dots>.<name>" (core/notation/tests/lexer_test.cpp ->
# core.notation.lexer): the module's program run with a filter on the file's test suites, so a
# suite belongs to one file of the module's tests.
# A module's testing/ folder holds test support other modules' tests reuse (fakes, fixtures):
# it becomes tesmo_<folder>_testing, linked into the tests of this module and of every module
# declared after it.
# A module with a registry_sweep test links itself whole into its program, so every registered
# table is present; one with a registry_table test links every module declared before it whole,
# for the one table of all the engine's and the game's reflected types.
# Label by file name: <name>_gl_test.cpp -> gl, <name>_slow_test.cpp -> slow, otherwise unit.
# <name>_xvfb_test.cpp needs a real X display (a window of the platform's own): it runs under
# xvfb-run with a 1280x720 screen of 24-bit colour, labelled gl.
#
# A sub-folder with a CMakeLists.txt of its own is not part of its parent's module: it holds a
# module that sits higher in the layer order (import/fbx/convert needs the model resource,
# import/fbx does not), declared there with its path, tesmo_module(import/fbx/convert ...), giving
# the target tesmo_import_fbx_convert, or targets of another sort (a program, a test plugin).
# The modules' folders are listed in TESMO_MODULE_FOLDERS in the order they are declared: the
# layer order, which the layer check of cmake/check_layers.cmake holds the includes to.
# Tests build without optimisation and with line tables only: they are a large share of a clean
# build, spend their run time in the engine's code, and a test batch compiles in a tenth to a
# quarter less time than at -O1. The test support (tesmo_<folder>_testing, SUPPORT) keeps -O1:
# the benchmarks run through its loaders and fakes too. The engine's own code keeps the build
# type's flags.
function(tesmo_test_build_options target)
  cmake_parse_arguments(ARG "SUPPORT" "" "" ${ARGN})
  if(ARG_SUPPORT)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>
      $<$<CONFIG:RelWithDebInfo>:-g1>)
    # The libraries' precompiled headers serve any optimisation level above none.
    tesmo_precompiled_headers(${target})
  else()
    tesmo_test_compile_options(${target})
    tesmo_precompiled_headers(${target} TEST)
  endif()
endfunction()

function(tesmo_test_compile_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0>
    $<$<CONFIG:RelWithDebInfo>:-g1>)
endfunction()

# The standard and library headers nearly every unit parses, a few seconds in each batch: compiled
# once for the libraries and once for the tests (GoogleTest and GoogleMock added), each with the
# flags its units are built with, and reused by all of them. The compiler takes a precompiled
# header only where the macros it tests are defined as they were when it was built: every unit
# has -pthread (CMakeLists.txt) and fmt's macros. Only headers no macro of ours configures are
# in the list, so what a unit includes before them cannot change what they declare.
set(TESMO_PRECOMPILED_HEADERS <algorithm> <any> <array> <atomic> <chrono> <cmath> <cstdint>
  <cstring> <deque> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex>
  <optional> <span> <string> <string_view> <tuple> <typeindex> <unordered_map> <unordered_set>
  <utility> <variant> <vector> <fmt/format.h> <glm/glm.hpp> <glm/gtc/matrix_transform.hpp>
  <glm/gtc/quaternion.hpp>)

# tesmo_precompiled_headers(<target> [TEST]): the target's units include the shared precompiled
# headers, the tests' with TEST.
function(tesmo_precompiled_headers target)
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  if(ARG_TEST)
    set(owner tesmo_test_pch)
  else()
    set(owner tesmo_pch)
  endif()
  if(NOT TARGET ${owner})
    # The headers are compiled as part of a target; this one has no code of its own.
    set(unit ${CMAKE_BINARY_DIR}/${owner}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "// Only the unit the precompiled headers are built beside.\n")
    add_library(${owner} OBJECT ${unit})
    target_link_libraries(${owner} PRIVATE fmt::fmt)
    target_precompile_headers(${owner} PRIVATE ${TESMO_PRECOMPILED_HEADERS})
    if(ARG_TEST)
      tesmo_test_compile_options(${owner})
      target_link_libraries(${owner} PRIVATE GTest::gtest GTest::gmock)
      target_precompile_headers(${owner} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
  # The headers hold fmt's, which its macros configure.
  target_link_libraries(${target} PRIVATE fmt::fmt)
endfunction()

# A module's units are compiled in batches: the units of one folder share most of their headers
# and the instantiations of the reflection and visitor templates, which each unit otherwise
# compiles again. A library's batches are larger than a test program's: most of a library batch's
# time is code generation, and the templates two batches both instantiate are generated twice
# (batches of 32 cost the libraries a tenth less than batches of 16). Test files define helpers of
# their own in anonymous namespaces, which clash more often the more files share a batch; a test
# batch of up to 24 files still compiles each header and template its files share once.
# A test program takes as few batches as the size allows, its files shared out evenly among them:
# a last batch of a few files would compile most of the headers and templates of a full one again.
# A library keeps its batches as they are, so what its units can inline from each other stays.
# -DTESMO_UNITY_BUILD=OFF compiles every file alone (a quicker rebuild of one changed file in
# development).
# tesmo_unity_build(<target> [TEST]): batches of a library, or with TEST of test code.
function(tesmo_unity_build target)
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  if(TESMO_UNITY_BUILD)
    if(ARG_TEST)
      set(size ${TESMO_TEST_UNITY_BATCH_SIZE})
    else()
      set(size ${TESMO_UNITY_BATCH_SIZE})
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${size})
    if(NOT ARG_TEST)
      return()
    endif()
    # Generated sources are added after the module is declared: the units are counted once the
    # whole project is read. A deferred call reads its arguments' variables only when it runs.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL tesmo_even_batches [[${target}]] ${size})")
  endif()
endfunction()

# tesmo_even_batches(<target> <size>): the fewest batches of at most <size> units, evenly filled.
function(tesmo_even_batches target size)
  get_target_property(units ${target} SOURCES)
  list(FILTER units INCLUDE REGEX "\\.(cpp|cxx|cc)$")
  set(batched "")
  foreach(unit ${units})
    get_source_file_property(skip ${unit} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT skip)
      list(APPEND batched ${unit})
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count GREATER 0)
    math(EXPR batches "(${count} + ${size} - 1) / ${size}")
    math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
  endif()
endfunction()

# The test suites a test file defines: the first argument of its TEST-like macros.
function(tesmo_test_suites file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P|TESMO_REGISTRY_SWEEP_TESTS)\\([ \t]*[A-Za-z_]")
  set(suites "")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*[A-Z_]+\\([ \t]*([A-Za-z0-9_]+).*$" "\\1" suite "${line}")
    list(APPEND suites ${suite})
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(${out} "${suites}" PARENT_SCOPE)
endfunction()

# Registers one test file of a folder's program as the CTest test <test_name>: the program run
# with a filter on the file's suites, labelled and set up by the file's name.
function(tesmo_file_test file test_name name program)
  tesmo_test_suites(${file} suites)
  if(NOT suites)
    message(FATAL_ERROR "${file} defines no test suite this build can find")
  endif()
  # Typed and parameterised suites carry their type or instance in the name.
  set(filter "")
  foreach(suite ${suites})
    list(APPEND filter "${suite}.*" "${suite}/*" "*/${suite}.*")
  endforeach()
  list(JOIN filter ":" filter)
  set(label unit)
  set(command $<TARGET_FILE:${program}>)
  if(name MATCHES "_gl$")
    set(label gl)
  elseif(name MATCHES "_slow$")
    set(label slow)
  elseif(name MATCHES "_xvfb$")
    set(label gl)
    # xvfb-run's default screen is 640x480 at 8 bits; without -noreset the server resets when
    # a test closes its last window, and a window opened next in the same test can miss it.
    set(command xvfb-run -a -s "-screen 0 1280x720x24 -noreset" $<TARGET_FILE:${program}>)
  endif()
  # Each test has a temporary folder of its own and must leave it empty.
  add_test(NAME ${test_name} COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/run_test.sh
    ${CMAKE_BINARY_DIR}/test-tmp/${test_name} ${command} --gtest_filter=${filter})
  # The user's cache (the program binaries of whole-program runs) stays in the build folder.
  set_tests_properties(${test_name} PROPERTIES LABELS ${label}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    ENVIRONMENT "SDL_AUDIODRIVER=dummy;TESMO_SOURCE_DIR=${CMAKE_SOURCE_DIR};XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/test-cache")
  if(name MATCHES "_xvfb$")
    set_property(TEST ${test_name} APPEND PROPERTY ENVIRONMENT
      "SDL_VIDEODRIVER=x11;LIBGL_ALWAYS_SOFTWARE=1;GALLIUM_DRIVER=llvmpipe")
  elseif(label STREQUAL "gl")
    set_property(TEST ${test_name} APPEND PROPERTY ENVIRONMENT
      "EGL_PLATFORM=surfaceless;SDL_VIDEODRIVER=offscreen;LIBGL_ALWAYS_SOFTWARE=1;GALLIUM_DRIVER=llvmpipe")
  endif()
  tesmo_sanitizer_test_environment(${test_name} ${label})
endfunction()

# A sanitized build's tests run with the runtimes' options, so ctest in its folder checks as CI
# does: a finding stops the test with its stack, and the leaks inside the system's libraries that
# scripts/lsan.supp names (and the reports scripts/tsan.supp names) are not reported.
function(tesmo_sanitizer_test_environment test_name label)
  if(TESMO_SANITIZE MATCHES "undefined")
    set_property(TEST ${test_name} APPEND PROPERTY ENVIRONMENT "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  endif()
  if(TESMO_SANITIZE MATCHES "thread")
    set_property(TEST ${test_name} APPEND PROPERTY ENVIRONMENT
      "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/tsan.supp")
  endif()
  if(TESMO_SANITIZE MATCHES "address")
    set_property(TEST ${test_name} APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1"
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan.supp:print_suppressions=0")
  endif()
  if(label STREQUAL "gl" AND TESMO_SANITIZE MATCHES "address|thread")
    # SDL unloads the GL libraries when its video system quits, and Mesa unloads its driver with
    # each display: the blocks their globals still point to would be reported as leaks, from code
    # no longer mapped, which no suppression can name, and ThreadSanitizer stops the program when
    # a library its suppressions name is unloaded. Loaded from the start, they stay to the end.
    set(preload libEGL.so.1 libGL.so.1)
    if(TESMO_MESA_SOFTWARE_DRIVER)
      list(APPEND preload ${TESMO_MESA_SOFTWARE_DRIVER})
    endif()
    list(JOIN preload ":" preload)
    set_property(TEST ${test_name} APPEND PROPERTY ENVIRONMENT "LD_PRELOAD=${preload}")
  endif()
endfunction()
if(TESMO_SANITIZE MATCHES "address|thread")
  find_file(TESMO_MESA_SOFTWARE_DRIVER swrast_dri.so PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/dri
    NO_DEFAULT_PATH)
endif()

# A suite defined in two files of one program would run under both files' names: refused.
function(tesmo_check_suites prefix tests)
  set(seen "")
  foreach(t ${tests})
    tesmo_test_suites(${t} suites)
    foreach(suite ${suites})
      if(suite IN_LIST seen)
        message(FATAL_ERROR "The test suite ${suite} of ${t} is defined in another test file of ${prefix} too")
      endif()
    endforeach()
    list(APPEND seen ${suites})
  endforeach()
endfunction()

function(tesmo_module folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/${folder})
  string(REPLACE "/" "_" target_stem ${folder})
  set(target tesmo_${target_stem})
  set_property(GLOBAL APPEND PROPERTY TESMO_MODULE_FOLDERS ${folder})

  # The sub-folders that hold targets of their own.
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  set(foreign "")
  foreach(l ${own_lists})
    get_filename_component(d ${l} DIRECTORY)
    list(APPEND foreign ${d})
  endforeach()

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  list(FILTER sources EXCLUDE REGEX "^${dir}/testing/")
  foreach(sub ${foreign})
    list(FILTER sources EXCLUDE REGEX "^${sub}/")
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    tesmo_unity_build(${target})
    tesmo_precompiled_headers(${target})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  add_library(tesmo::${target_stem} ALIAS ${target})
  set_property(GLOBAL APPEND PROPERTY TESMO_MODULES ${target})
  target_include_directories(${target} ${scope} ${CMAKE_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${target} ${scope} ${ARG_DEPS})
  endif()

  file(GLOB testing_sources CONFIGURE_DEPENDS ${dir}/testing/*.cpp)
  if(testing_sources)
    add_library(${target}_testing STATIC ${testing_sources})
    # Usage requirements only: the test links the module itself after this library, which keeps
    # the whole-archive link of a registry sweep possible.
    target_include_directories(${target}_testing PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target}_testing PUBLIC GTest::gtest)
    tesmo_test_build_options(${target}_testing SUPPORT)
    tesmo_unity_build(${target}_testing TEST)
    set_property(GLOBAL APPEND PROPERTY TESMO_TESTING_LIBS ${target}_testing)
    set_property(GLOBAL APPEND PROPERTY TESMO_TESTING_MODULES ${target})
  endif()
  get_property(testing_libs GLOBAL PROPERTY TESMO_TESTING_LIBS)

  file(GLOB_RECURSE test_files CONFIGURE_DEPENDS ${dir}/*/tests/*.cpp ${dir}/tests/*.cpp)
  foreach(sub ${foreign})
    list(FILTER test_files EXCLUDE REGEX "^${sub}/")
  endforeach()
  set(test_dirs "")
  foreach(f ${test_files})
    get_filename_component(d ${f} DIRECTORY)
    list(APPEND test_dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES test_dirs)

  # One program for the module: the tests of all its tests/ folders and their helpers, compiled
  # in shared batches and linked once. A batch compiles the headers its units share once, and
  # most of a test batch's time goes to those headers and to the fixtures' and GoogleTest's
  # templates, which a folder's few files would otherwise compile again in a batch of their own.
  string(REPLACE "/" "." program_prefix ${folder})
  set(program ${program_prefix}.tests)
  set(program_sources "")
  set(program_tests "")
  set(sweep OFF)
  set(table OFF)
  foreach(tdir ${test_dirs})
    file(GLOB helpers CONFIGURE_DEPENDS ${tdir}/*.cpp)
    list(FILTER helpers EXCLUDE REGEX "_test\\.cpp$")
    file(GLOB tests CONFIGURE_DEPENDS ${tdir}/*_test.cpp)
    if(NOT tests)
      continue()
    endif()
    list(APPEND program_sources ${tests} ${helpers})
    list(APPEND program_tests ${tests})
    if(EXISTS ${tdir}/registry_sweep_test.cpp)
      set(sweep ON)
    endif()
    if(EXISTS ${tdir}/registry_table_test.cpp)
      set(table ON)
    endif()
  endforeach()
  if(NOT program_tests)
    return()
  endif()
  add_executable(${program} ${program_sources})
  tesmo_test_build_options(${program})
  tesmo_unity_build(${program} TEST)
  # A registry sweep must see every table its module registers, also those in objects no
  # symbol of the tests pulls in.
  set(module_link ${target})
  if(table)
    # The objects of every module, so none of their tables is left behind; the archives then
    # add nothing, and are linked only for what the modules need themselves.
    get_property(all_modules GLOBAL PROPERTY TESMO_MODULES)
    foreach(m ${all_modules})
      get_target_property(m_type ${m} TYPE)
      if(m_type STREQUAL "STATIC_LIBRARY")
        target_sources(${program} PRIVATE $<TARGET_OBJECTS:${m}>)
        list(APPEND module_link ${m})
      endif()
    endforeach()
  elseif(sweep AND sources)
    set(module_link "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
  endif()
  # The modules of the test support too: every object of a test support library defines the
  # standard library's instantiations it uses, and mold may take one that GoogleTest calls from
  # any of them, with the calls into its module that object makes.
  get_property(testing_modules GLOBAL PROPERTY TESMO_TESTING_MODULES)
  list(REMOVE_ITEM testing_modules ${target})
  target_link_libraries(${program} PRIVATE ${testing_libs} ${module_link} ${testing_modules} GTest::gtest
    GTest::gmock GTest::gtest_main)
  foreach(t ${program_tests})
    get_filename_component(tdir ${t} DIRECTORY)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${tdir})
    string(REGEX REPLACE "/?tests$" "" rel ${rel})
    string(REPLACE "/" "." prefix ${rel})
    get_filename_component(stem ${t} NAME_WE)
    string(REGEX REPLACE "_test$" "" name ${stem})
    tesmo_file_test(${t} ${prefix}.${name} ${name} ${program})
  endforeach()
  tesmo_check_suites(${program} "${program_tests}")
endfunction()
