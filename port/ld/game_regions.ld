/* The game's large memory regions at one fixed address in every program and test build, as on the
   console: the game stores pointers into them inside its own records, and those must read the
   same however large the rest of the program is. Added to the default script (INSERT): above every
   program's and test's own sections (the linker refuses an overlap), below the low-memory
   allocator's range (from 1 GB), and clear of the console's segment bits that the game masks off
   some addresses (0x20000000 is its uncached segment). */
SECTIONS
{
  .yrbo_game 0x18000000 (NOLOAD) : ALIGN(4096) { KEEP(*(.yrbo_game)) }
}
INSERT AFTER .bss;
