# tesmo_module(<folder> DEPS <targets...>)
#
# One library target per top-level folder: every .cpp below the folder that is not under a
# tests/ directory. Every tests/<name>_test.cpp becomes one test executable, registered in CTest
# as "<folder path with dots>.<name>" (core/notation/tests/lexer_test.cpp -> core.notation.lexer).
# Other .cpp files in a tests/ directory are helpers, compiled once and linked into that
# directory's tests.
# A module's testing/ folder holds test support other modules' tests reuse (fakes, fixtures):
# it becomes tesmo_<folder>_testing, linked into the tests of this module and of every module
# declared after it.
# A test named registry_sweep links its module whole, so every registered table is present; a
# test named registry_table links every module declared before it whole, for the one table of all
# the engine's and the game's reflected types.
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
# Tests and their helpers build with less optimisation and line tables only: they are a large
# share of a clean build, and run for seconds. The engine's own code keeps the build type's flags.
function(tesmo_test_build_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>
    $<$<CONFIG:RelWithDebInfo>:-g1>)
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
    tesmo_test_build_options(${target}_testing)
    set_property(GLOBAL APPEND PROPERTY TESMO_TESTING_LIBS ${target}_testing)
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

  foreach(tdir ${test_dirs})
    file(GLOB helpers CONFIGURE_DEPENDS ${tdir}/*.cpp)
    list(FILTER helpers EXCLUDE REGEX "_test\\.cpp$")
    file(GLOB tests CONFIGURE_DEPENDS ${tdir}/*_test.cpp)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${tdir})
    string(REGEX REPLACE "/?tests$" "" rel ${rel})
    string(REPLACE "/" "." prefix ${rel})
    # The folder's helpers are compiled once and their objects linked into each of its tests.
    set(helper_objects "")
    if(helpers)
      set(helper_objects ${prefix}.helpers)
      add_library(${helper_objects} OBJECT ${helpers})
      target_link_libraries(${helper_objects} PRIVATE ${testing_libs} ${target} GTest::gtest
        GTest::gmock)
      tesmo_test_build_options(${helper_objects})
    endif()
    foreach(t ${tests})
      get_filename_component(stem ${t} NAME_WE)
      string(REGEX REPLACE "_test$" "" name ${stem})
      set(label unit)
      set(command $<TARGET_FILE:${prefix}.${name}>)
      if(name MATCHES "_gl$")
        set(label gl)
      elseif(name MATCHES "_slow$")
        set(label slow)
      elseif(name MATCHES "_xvfb$")
        set(label gl)
        # xvfb-run's default screen is 640x480 at 8 bits; without -noreset the server resets when
        # a test closes its last window, and a window opened next in the same test can miss it.
        set(command xvfb-run -a -s "-screen 0 1280x720x24 -noreset" $<TARGET_FILE:${prefix}.${name}>)
      endif()
      set(test_name ${prefix}.${name})
      add_executable(${test_name} ${t})
      if(helper_objects)
        target_sources(${test_name} PRIVATE $<TARGET_OBJECTS:${helper_objects}>)
      endif()
      tesmo_test_build_options(${test_name})
      # A registry sweep must see every table its module registers, also those in objects no
      # symbol of the test pulls in.
      set(module_link ${target})
      if(name STREQUAL "registry_sweep" AND sources)
        set(module_link "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
      elseif(name STREQUAL "registry_table")
        # The objects of every module, so none of their tables is left behind; the archives then
        # add nothing, and are linked only for what the modules need themselves.
        get_property(all_modules GLOBAL PROPERTY TESMO_MODULES)
        foreach(m ${all_modules})
          get_target_property(m_type ${m} TYPE)
          if(m_type STREQUAL "STATIC_LIBRARY")
            target_sources(${test_name} PRIVATE $<TARGET_OBJECTS:${m}>)
            list(APPEND module_link ${m})
          endif()
        endforeach()
      endif()
      target_link_libraries(${test_name} PRIVATE ${testing_libs} ${module_link} GTest::gtest
        GTest::gmock GTest::gtest_main)
      # Each test has a temporary folder of its own and must leave it empty.
      add_test(NAME ${test_name} COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/run_test.sh
        ${CMAKE_BINARY_DIR}/test-tmp/${test_name} ${command})
      set_tests_properties(${test_name} PROPERTIES LABELS ${label}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
        ENVIRONMENT "SDL_AUDIODRIVER=dummy;TESMO_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
      if(name MATCHES "_xvfb$")
        set_property(TEST ${test_name} APPEND PROPERTY ENVIRONMENT
          "SDL_VIDEODRIVER=x11;LIBGL_ALWAYS_SOFTWARE=1;GALLIUM_DRIVER=llvmpipe")
      elseif(label STREQUAL "gl")
        set_property(TEST ${test_name} APPEND PROPERTY ENVIRONMENT
          "EGL_PLATFORM=surfaceless;SDL_VIDEODRIVER=offscreen;LIBGL_ALWAYS_SOFTWARE=1;GALLIUM_DRIVER=llvmpipe")
      endif()
    endforeach()
  endforeach()
endfunction()
