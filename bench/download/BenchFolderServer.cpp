// A loopback server of one folder's files for the HLS benchmark, so that our
// command and ffmpeg fetch the same playlist from the same server.
// Prints the port, then serves until standard input closes.
// Usage: bench_folder_server FOLDER
#include <cstdio>
#include <iostream>
#include <string>

#include "support/HttpTestServer.h"

using mediaconv::test::THttpTestServer;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_folder_server FOLDER\n");
    return 2;
  }
  THttpTestServer server;
  server.HandleOthers(THttpTestServer::ServeFolder(argv[1]));
  std::cout << server.Port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
