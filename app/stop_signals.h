// The signals that end a run of morvellin-lookup early: SIGINT (Ctrl-C),
// SIGTERM and SIGHUP (the terminal went away), and SIGUSR1, SIGUSR2 and
// SIGALRM, whose default would end it without its cookies. Each sets one
// flag, which the lookup in progress reads as its cancel flag and the loop
// reads between entries, and wakes a pause at once. Install once, on the
// main thread, before the first lookup; the rest may be called from that
// thread.
#ifndef MORVELLIN_APP_STOP_SIGNALS_H_
#define MORVELLIN_APP_STOP_SIGNALS_H_

#include <atomic>
#include <string>

namespace morvellin {

// Installs the handlers; also ignores SIGPIPE, so that a closed output pipe
// shows as a write error instead of ending the run before the cookies are
// saved. False with `err` set when it cannot.
bool InstallStopSignals(std::string* err);

// Set once a stop signal has come.
const std::atomic<bool>& StopRequested();

// Waits `milliseconds`, or until a stop signal comes, whichever is first.
// Returns at once for 0 or when a stop came before.
void PauseUnlessStopped(long milliseconds);

}  // namespace morvellin

#endif  // MORVELLIN_APP_STOP_SIGNALS_H_
