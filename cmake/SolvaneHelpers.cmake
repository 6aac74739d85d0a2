# A path as the target program sees it: under Wine, the Unix root is drive Z:.
function(solvane_native_path out path)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    set(${out} "Z:${path}" PARENT_SCOPE)
  else()
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

# solvane_fixture_images(TARGET FILES...): decompresses .xz fixtures (paths relative to
# tests/fixtures) into <build>/fixtures/ at build time, before TARGET is built. Tests find them
# under SOLVANE_BUILD_FIXTURE_DIR with the .xz dropped: tests/fixtures/fat/a.img.xz ->
# SOLVANE_BUILD_FIXTURE_DIR "/fat/a.img".
function(solvane_fixture_images target)
  foreach(f ${ARGN})
    string(REGEX REPLACE "\\.xz$" "" plain ${f})
    string(MAKE_C_IDENTIFIER "fixture_${plain}" ftarget)
    # One rule per fixture, however many test targets use it.
    if(NOT TARGET ${ftarget})
      set(out ${CMAKE_BINARY_DIR}/fixtures/${plain})
      get_filename_component(outdir ${out} DIRECTORY)
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
        COMMAND sh -c "xz -dc '${PROJECT_SOURCE_DIR}/tests/fixtures/${f}' > '${out}.tmp' && mv '${out}.tmp' '${out}'"
        DEPENDS ${PROJECT_SOURCE_DIR}/tests/fixtures/${f} VERBATIM)
      add_custom_target(${ftarget} DEPENDS ${out})
    endif()
    add_dependencies(${target} ${ftarget})
  endforeach()
endfunction()

# solvane_engine_library(NAME DIR DEPS...): a static library of every .cpp in DIR
# (portable sources) plus DIR/posix or DIR/win32 when those folders exist.
function(solvane_engine_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    file(GLOB osrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/*.cpp)
  else()
    file(GLOB osrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/posix/*.cpp)
  endif()
  if(srcs OR osrcs)
    add_library(${name} STATIC ${srcs} ${osrcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# solvane_test(NAME SOURCES... [LIBS ...] [LABELS ...]): a GoogleTest executable registered with
# ctest. On the windows preset ctest runs it under Wine through the cross-compiling emulator.
# Without LABELS it is labelled "gui" when its name starts with "win" (the Windows program's
# tests), else "engine".
function(solvane_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT A_LABELS)
    if(name MATCHES "^win")
      set(A_LABELS gui)
    else()
      set(A_LABELS engine)
    endif()
  endif()
  # Engine tests fail on a message nobody expected (the Windows tests have their own guard).
  if("solvane_scan" IN_LIST A_LIBS AND NOT name MATCHES "^win")
    list(APPEND A_SOURCES ${PROJECT_SOURCE_DIR}/tests/common/engine_prompter_guard.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest_main GTest::gmock)
  solvane_native_path(src_dir ${PROJECT_SOURCE_DIR})
  solvane_native_path(build_dir ${CMAKE_BINARY_DIR})
  target_compile_definitions(${name} PRIVATE
    SOLVANE_SOURCE_DIR="${src_dir}" SOLVANE_FIXTURE_DIR="${src_dir}/tests/fixtures"
    SOLVANE_BUILD_FIXTURE_DIR="${build_dir}/fixtures")
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT 600)
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wineprefix
      ENVIRONMENT "SOLVANE_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
    # The Windows program's tests share the prefix's registry, where they reset, load and save
    # the program's settings: they take turns.
    if(name MATCHES "^win")
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK solvane_settings)
    endif()
  endif()
endfunction()

# solvane_resources(TARGET): compiles Solvane.exe's resource script into TARGET (the program and
# the Windows tests), rebuilt whenever a fragment, a picture or the generated string table changes.
function(solvane_resources target)
  set(rc ${PROJECT_SOURCE_DIR}/resources/solvane.rc)
  file(GLOB_RECURSE parts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/*.rc ${PROJECT_SOURCE_DIR}/resources/*.h
       ${PROJECT_SOURCE_DIR}/resources/*.ico ${PROJECT_SOURCE_DIR}/resources/*.bmp
       ${PROJECT_SOURCE_DIR}/resources/*.manifest)
  target_sources(${target} PRIVATE ${rc})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/resources)
  set_source_files_properties(${rc} PROPERTIES
    OBJECT_DEPENDS "${parts};${PROJECT_SOURCE_DIR}/core/version.h;${SOLVANE_GENERATED_DIR}/core/strings.rc")
endfunction()
