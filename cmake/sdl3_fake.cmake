# A fake SDL3 shared library for the tests, built in variants that lack some entry points. Each
# variant is named libSDL3.so.0 in its own folder, so the real loader finds it by the usual name.
set(YRBO_FAKE_SDL3_SOURCE ${CMAKE_SOURCE_DIR}/tests/fake_sdl3/fake_sdl3.cpp)
set(YRBO_FAKE_SDL3_TARGETS)
function(yrbo_fake_sdl3 variant)
  set(target fake_sdl3_${variant})
  add_library(${target} SHARED ${YRBO_FAKE_SDL3_SOURCE})
  target_compile_definitions(${target} PRIVATE ${ARGN})
  # The program is non-PIE; a shared library must still be position independent.
  get_target_property(opts ${target} COMPILE_OPTIONS)
  list(REMOVE_ITEM opts -fno-pie)
  set_target_properties(${target} PROPERTIES
    COMPILE_OPTIONS "${opts}"
    POSITION_INDEPENDENT_CODE ON
    NO_SONAME ON
    PREFIX ""
    OUTPUT_NAME libSDL3
    SUFFIX .so.0
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fake_sdl3/${variant})
  set(YRBO_FAKE_SDL3_TARGETS ${YRBO_FAKE_SDL3_TARGETS} ${target} PARENT_SCOPE)
endfunction()

yrbo_fake_sdl3(full)
yrbo_fake_sdl3(noaudio FAKE_OMIT_GetAudioDeviceName)
yrbo_fake_sdl3(nodelay FAKE_OMIT_DelayPrecise FAKE_OMIT_GetAudioDeviceName)
yrbo_fake_sdl3(partial FAKE_OMIT_SetHint FAKE_OMIT_GetGamepadButton)

# The runtime tests load them: build them first (the test target is defined after this file).
cmake_language(DEFER CALL add_dependencies yrbo_tests_runtime ${YRBO_FAKE_SDL3_TARGETS})
