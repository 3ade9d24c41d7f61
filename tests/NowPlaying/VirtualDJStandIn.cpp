// Plays VirtualDJ's network control for tests. Copied under the name
// "virtualdj", it is what pgrep and lsof find. Prints the port it answers on
// (and, with --silent, a second port that accepts and never answers), one per line.
//
//   virtualdj_stand_in REPLY [--token TOKEN] [--silent]
//
// GET /query answers REPLY when the script parameter is the master-deck
// script (and, with --token, the bearer token matches), else an error text.
#include "Services/NowPlaying/VirtualDJDetector.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int silentListener() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) return -1;
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string reply = argv[1];
  std::string token;
  bool silent = false;
  for (int i = 2; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--token" && i + 1 < argc) token = argv[++i];
    if (argument == "--silent") silent = true;
  }

  httplib::Server server;
  server.Get("/query", [&](const httplib::Request& request, httplib::Response& response) {
    if (request.get_param_value("script") != tunewright::VirtualDJDetector::masterDeckScript()) {
      response.set_content("unknown script", "text/plain");
      return;
    }
    if (!token.empty() && request.get_header_value("Authorization") != "Bearer " + token) {
      response.status = 401;
      response.set_content("unauthorized", "text/plain");
      return;
    }
    response.set_content(reply, "text/plain");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::printf("%d\n", port);
  if (silent) std::printf("%d\n", silentListener());
  std::fflush(stdout);
  server.listen_after_bind();
  return 0;
}
