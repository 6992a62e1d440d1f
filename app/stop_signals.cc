// Stop signals through a flag and a pipe: a handler may only write, and a
// pause that polls the pipe cannot miss a signal that came just before it.
#include "app/stop_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "lookup/disk_interface.h"

namespace morvellin {

namespace {

std::atomic<bool> stop_requested{false};
// The pipe's ends; the write end is written by the handler only.
int wake_read = -1;
int wake_write = -1;

void OnStopSignal(int) {
  int saved_errno = errno;
  stop_requested.store(true);
  if (wake_write >= 0) {
    char byte = 1;
    // A full pipe already wakes the pause; nothing to do on failure.
    [[maybe_unused]] ssize_t ignored = write(wake_write, &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

bool InstallStopSignals(std::string* err) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    *err = ErrnoMessage("cannot watch for signals", errno);
    return false;
  }
  wake_read = ends[0];
  wake_write = ends[1];
  struct sigaction action = {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in progress ends with EINTR.
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM}) {
    if (sigaction(signal_number, &action, nullptr) != 0) {
      *err = ErrnoMessage("cannot watch for signals", errno);
      return false;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  return true;
}

const std::atomic<bool>& StopRequested() { return stop_requested; }

void PauseUnlessStopped(long milliseconds) {
  if (milliseconds <= 0) return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (!stop_requested.load()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    pollfd wake = {wake_read, POLLIN, 0};
    // Readable only once a stop signal came; 0 when the time is up.
    if (poll(&wake, 1, static_cast<int>(left)) >= 0 || errno != EINTR) return;
  }
}

}  // namespace morvellin
