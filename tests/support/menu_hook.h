// A scripted menu manager in the manager's hook slot, for tests of the menu loop and of main that
// need a menu run to end in a given way without walking the screens.
#pragma once

struct MenuHookScript {
  int outcome = -1;  // 1 the opening, 2 the ending, 3 a test-run sortie, 0 none, -1 stay for ever
  int resume = -1;   // the resume code it leaves (when 0 or more)
  int movie = 0;     // movieRequest, applied by the first run only
  int restart = 0;   // restartRequest, applied by the first run only
};

// Installs the scripted manager for its lifetime.
class MenuHook {
 public:
  explicit MenuHook(const MenuHookScript& script);
  ~MenuHook();
  MenuHook(const MenuHook&) = delete;
  MenuHook& operator=(const MenuHook&) = delete;
  void set(const MenuHookScript& script);
  // Managers built so far.
  int runs() const;
};
