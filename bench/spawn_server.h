// The benchmarks that run whole processes serve their pages from a second
// copy of their own program, started with "--serve", so that the server's
// work never counts in the measured process. Header only; main thread.
#ifndef MORVELLIN_BENCH_SPAWN_SERVER_H_
#define MORVELLIN_BENCH_SPAWN_SERVER_H_

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

namespace morvellin {

struct SpawnedServer {
  int input_fd = -1;       // the server's standard input; closing it ends it
  FILE* output = nullptr;  // what the server writes, kept open for its life
};

// Starts `self_path --serve` with pipes on its standard input and output.
// Empty when the pipes cannot be made or the program not started.
inline SpawnedServer SpawnServer(const std::string& self_path) {
  int to_server[2];
  int from_server[2];
  if (pipe(to_server) != 0) return {};
  if (pipe(from_server) != 0) {
    close(to_server[0]);
    close(to_server[1]);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_server[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_server[1], STDOUT_FILENO);
  for (int fd : {to_server[0], to_server[1], from_server[0], from_server[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  const char* argv[] = {self_path.c_str(), "--serve", nullptr};
  pid_t pid;
  const int spawned = posix_spawn(&pid, self_path.c_str(), &actions, nullptr,
                                  const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(to_server[0]);
  close(from_server[1]);
  if (spawned != 0) {
    close(to_server[1]);
    close(from_server[0]);
    return {};
  }
  return {to_server[1], fdopen(from_server[0], "r")};
}

}  // namespace morvellin

#endif  // MORVELLIN_BENCH_SPAWN_SERVER_H_
