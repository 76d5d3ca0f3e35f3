# Tests of the real window (label "window"): the synthetic program on an X server of the test's
# own (Xvfb, Mesa's GLX), with the SDL3 the system or the set-up provides. They skip only when
# this build has no SDL3 at all.
function(yrbo_window_tests)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/window/*.cpp)
  if(NOT srcs OR NOT TARGET yrbo_synthetic)
    return()
  endif()
  find_package(X11 REQUIRED)
  if(NOT X11_XTest_FOUND)
    message(FATAL_ERROR "the window tests need XTest (libxtst-dev, installed by scripts/setup)")
  endif()
  add_executable(yrbo_tests_window ${srcs})
  yrbo_test_sources(yrbo_tests_window)
  target_link_libraries(yrbo_tests_window PRIVATE yrbo_test_support GTest::gtest_main X11::X11 X11::Xtst)
  target_compile_definitions(yrbo_tests_window PRIVATE YRBO_HAVE_SDL3=${YRBO_HAVE_SDL3})
  # These play the road in a window for minutes each, and some share one run: one at a time
  # (a test waiting for another's run would hold a slot idle), started before the short tests so
  # that they do not make the tail of a run on few cores.
  yrbo_discover_tests(yrbo_tests_window PROPERTIES LABELS window RESOURCE_LOCK yrbo_window COST 1000)
endfunction()
cmake_language(DEFER CALL yrbo_window_tests)
