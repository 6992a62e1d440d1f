// card_server: a small, fast trade-card stand-in for the whole-process
// benchmarks. One thread, epoll, keep-alive: it answers every GET on
// 127.0.0.1 with the same UTF-8 page, so that the clients measured, not the
// server, set the pace. Check it alone with keepalive_client.
//
// Usage: card_server PAGE_BYTES   (prints its port, then serves until killed)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bench/trade_card_page.h"

namespace {

// Buffers for one client socket: `in` holds received bytes until a request head is complete, `out`
// holds responses not yet written, and `sent` counts the bytes of `out` already sent.
struct Connection {
  std::string in;
  std::string out;
  size_t sent = 0;
};

// Answers each complete request head in `in`; a request has no body.
void Answer(Connection* connection, const std::string& response) {
  // Each "\r\n\r\n" ends one request, so two pipelined GETs read together queue two copies of the
  // response; a partial head stays in `in` until the next read completes it.
  for (size_t end; (end = connection->in.find("\r\n\r\n")) != std::string::npos;) {
    connection->in.erase(0, end + 4);
    connection->out += response;
  }
}

// Writes what is pending; false when the peer is gone.
bool Flush(int fd, Connection* connection) {
  while (connection->sent < connection->out.size()) {
    ssize_t n = send(fd, connection->out.data() + connection->sent,
                     connection->out.size() - connection->sent, MSG_NOSIGNAL);
    if (n > 0) {
      connection->sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      return true;
    } else {
      return false;
    }
  }
  // `out` is cleared only once all of it is sent, so `sent` always indexes the same string.
  connection->out.clear();
  connection->sent = 0;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Example: with the default 30720 bytes, the second argument is 30720 * 2 / 5 = 12288; a
  // non-numeric argument gives 0.
  const size_t page_bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 30 * 1024;
  const std::string page = morvellin::bench::TradeCardPage(page_bytes, page_bytes * 2 / 5);
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html;charset=UTF-8\r\n"
                               "Content-Length: " + std::to_string(page.size()) +
                               "\r\n\r\n" + page;

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // The zeroed port lets the kernel choose one, which getsockname then reads back for printing.
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 512) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("card_server");
    return 1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  // Flushed at once, because standard output into a pipe is fully buffered and the reader waits
  // for the port.
  std::fflush(stdout);

  int poller = epoll_create1(EPOLL_CLOEXEC);
  epoll_event event = {};
  event.events = EPOLLIN;
  event.data.fd = listener;
  epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
  std::map<int, Connection> connections;
  epoll_event ready[64];
  for (;;) {
    int count = epoll_wait(poller, ready, 64, -1);
    // On EINTR the count is -1, so the inner loop does nothing and the wait starts again.
    if (count < 0 && errno != EINTR) return 1;
    for (int i = 0; i < count; ++i) {
      const int fd = ready[i].data.fd;
      if (fd == listener) {
        // Accepts until accept4 fails, which includes EAGAIN once the backlog is drained.
        for (int client; (client = accept4(listener, nullptr, nullptr,
                                           SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
          setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
          epoll_event client_event = {};
          // Edge-triggered, so every event must read until EAGAIN, as the recv loop below does.
          client_event.events = EPOLLIN | EPOLLOUT | EPOLLET | EPOLLRDHUP;
          client_event.data.fd = client;
          epoll_ctl(poller, EPOLL_CTL_ADD, client, &client_event);
          connections[client];
        }
        continue;
      }
      Connection& connection = connections[fd];
      bool open = true;
      char block[16384];
      for (;;) {
        ssize_t n = recv(fd, block, sizeof block, 0);
        if (n > 0) {
          connection.in.append(block, static_cast<size_t>(n));
        } else {
          // Only EAGAIN keeps the connection open; 0 (peer closed) or any other error marks it
          // closed.
          open = n < 0 && errno == EAGAIN;
          break;
        }
      }
      Answer(&connection, response);
      // A closed peer whose output is still pending is kept until that output is flushed.
      if (!Flush(fd, &connection) || (!open && connection.out.empty())) {
        close(fd);
        connections.erase(fd);
      }
    }
  }
}
