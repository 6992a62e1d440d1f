// Times a command from just before it is started to the first line it
// writes, without a shell or another process in between: prints the
// microseconds, then ends the command. A command that writes no line
// within 60 s, or exits first, fails.
// Usage: first_line COMMAND [ARG...]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: first_line COMMAND [ARG...]\n");
    return 2;
  }
  int out[2];
  if (pipe(out) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  const auto start = std::chrono::steady_clock::now();
  pid_t child;
  if (posix_spawnp(&child, argv[1], &actions, nullptr, argv + 1, environ) != 0) {
    std::perror("first_line: spawn");
    return 1;
  }
  close(out[1]);
  const auto deadline = start + std::chrono::seconds(60);
  bool line = false;
  char buffer[4096];
  while (!line) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd reading = {out[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&reading, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line = std::memchr(buffer, '\n', static_cast<size_t>(n)) != nullptr;
  }
  const auto end = std::chrono::steady_clock::now();
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  if (!line) {
    std::fprintf(stderr, "first_line: no line from %s\n", argv[1]);
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(
      std::chrono::duration_cast<std::chrono::microseconds>(end - start).count()));
  return 0;
}
