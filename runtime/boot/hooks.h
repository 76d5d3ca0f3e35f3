// Hook slots the host fills at start-up.
#pragma once

void sp_opt_install();
