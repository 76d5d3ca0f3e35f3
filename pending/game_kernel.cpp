// Stand-ins of the game kernel not built yet: none are left.
