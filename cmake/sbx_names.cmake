# The harness's name and type tables (sbx_names.tsv, sbx_types.tsv), written by scripts/sbx_names
# beside each program right after it is linked; the script prints how long it took.
set(YRBO_SBX_NAMES ${CMAKE_SOURCE_DIR}/scripts/sbx_names)
function(yrbo_sbx_names target)
  # A changed generator or list of console addresses relinks the program, which rewrites them.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${YRBO_SBX_NAMES} ${CMAKE_SOURCE_DIR}/data/elfdata.tsv)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${YRBO_SBX_NAMES} $<TARGET_FILE:${target}> --root ${CMAKE_SOURCE_DIR}
            --build-dir ${CMAKE_BINARY_DIR} ${ARGN}
    VERBATIM)
endfunction()

# A small program of known globals that links the harness and checks, under CTest, that it finds
# every one of them through the tables written for it. It brings its own host services (exit,
# vblank counter, current overlay, game data and its sentinel), so it needs only the harness and
# two plat modules.
function(yrbo_sbx_fixture)
  set(dir ${CMAKE_SOURCE_DIR}/tests/sbx_fixture)
  add_executable(yrbo_sbx_fixture
    ${dir}/fixture_globals.cpp ${dir}/fixture_more.cpp ${dir}/fixture_test.cpp
    ${CMAKE_SOURCE_DIR}/runtime/harness/sbx_backend.cpp ${CMAKE_SOURCE_DIR}/runtime/harness/sbx_names.cpp
    ${CMAKE_SOURCE_DIR}/runtime/plat/crash.cpp ${CMAKE_SOURCE_DIR}/runtime/plat/fs.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/tempdir.cpp)
  target_link_libraries(yrbo_sbx_fixture PRIVATE GTest::gtest_main)
  target_compile_options(yrbo_sbx_fixture PRIVATE ${YRBO_PROGRAM_DEBUG})
  set_target_properties(yrbo_sbx_fixture PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/sbx_fixture/port/build)
  yrbo_sbx_names(yrbo_sbx_fixture --dirs src,lib,runtime,app,tests/sbx_fixture --elfdata ${dir}/elfdata.tsv)
  set_property(TARGET yrbo_sbx_fixture APPEND PROPERTY LINK_DEPENDS ${dir}/elfdata.tsv)
  yrbo_discover_tests(yrbo_sbx_fixture)
endfunction()

# Every program (the real one and the synthetic one of the tests: each target whose file is
# named yrbo) gets its tables.
function(yrbo_sbx_names_programs)
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(out ${t} OUTPUT_NAME)
    if(type STREQUAL "EXECUTABLE" AND out STREQUAL "yrbo")
      yrbo_sbx_names(${t})
    endif()
  endforeach()
endfunction()

# The programs and the test support are defined after this file.
cmake_language(DEFER CALL yrbo_sbx_names_programs)
cmake_language(DEFER CALL yrbo_sbx_fixture)
