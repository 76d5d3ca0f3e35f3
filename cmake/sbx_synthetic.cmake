# The synthetic program carries the game data record, so that end-to-end sandbox replays can poke
# it before the game itself is linked in.
if(TARGET yrbo_synthetic)
  target_link_options(yrbo_synthetic PRIVATE "LINKER:--undefined=g_gamedata")
endif()
