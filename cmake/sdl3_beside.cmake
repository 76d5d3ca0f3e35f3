# SDL3 is loaded at run time by file name. Where the system has none, the set-up builds one into
# build/sdl3 (scripts/sdl3); the programs look beside themselves first ($ORIGIN), so that copy goes
# beside every program this build makes. YRBO_HAVE_SDL3 tells the window tests whether a real
# SDL3 is there for them.
find_library(YRBO_SYSTEM_SDL3 NAMES libSDL3.so.0 NO_CACHE)
set(YRBO_BUILT_SDL3 ${CMAKE_SOURCE_DIR}/build/sdl3/libSDL3.so.0)
if(YRBO_SYSTEM_SDL3 OR EXISTS ${YRBO_BUILT_SDL3})
  set(YRBO_HAVE_SDL3 1)
else()
  set(YRBO_HAVE_SDL3 0)
endif()

function(yrbo_sdl3_beside)
  foreach(program yrbo_port yrbo_synthetic)
    if(NOT TARGET ${program})
      continue()
    endif()
    set_property(TARGET ${program} PROPERTY BUILD_RPATH "$ORIGIN")
    # DT_RPATH rather than DT_RUNPATH: the sanitizer runtime takes over dlopen, and a loader's
    # RUNPATH applies only to the object that calls it, an executable's RPATH to every load.
    target_link_options(${program} PRIVATE "LINKER:--disable-new-dtags")
    if(NOT YRBO_SYSTEM_SDL3 AND EXISTS ${YRBO_BUILT_SDL3})
      # A target of its own, so that a library built after the program still gets there.
      add_custom_target(${program}_sdl3
        COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${program}>
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${YRBO_BUILT_SDL3} $<TARGET_FILE_DIR:${program}>/libSDL3.so.0
        VERBATIM)
      add_dependencies(${program} ${program}_sdl3)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL yrbo_sdl3_beside)
