#pragma once

/// From this call on, memory the program gives back stays with it until the
/// process ends, when the system takes all of it back at once. Called when the
/// program is on its way out: the web engine's teardown then spends no time
/// handing back, piece by piece, memory that is about to go anyway.
void KeepMemoryUntilExit();
