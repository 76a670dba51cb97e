#pragma once

namespace app {

// SIGTERM (a desktop session ending, `kill`), SIGINT (Ctrl-C in a terminal)
// and SIGHUP (its terminal closed) end the application as its Quit command
// does: the event loop ends, edits still waiting are saved, pushes started
// and the instance lock let go. Without this the process would end where it
// stands. A second such signal while quitting ends it at once. Called once,
// after the application object exists.
void quitOnTerminationSignals();

} // namespace app
