// A stand-in for the program at start-up, for the single-instance tests: it claims the single
// instance with its arguments and reports on standard output, one line each:
//   "first"            it is the first copy and now listens;
//   "handed-over"      a running copy took its arguments (then it exits 0);
//   "error <text>"     the claim failed (then it exits 1);
//   "args <n>" and n lines "arg <text>"   a later copy's arguments reached it.
// The first copy ends (exit 0) when a later copy passes the argument "quit".
#include <glib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/desktop/main_thread_glib.h"
#include "platform/desktop/single_instance_socket.h"

int main(int argc, char** argv) {
  tilora::GlibMainThread main_thread;
  main_thread.open();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);

  tilora::SocketSingleInstance instance;
  instance.set_handler([loop](std::vector<std::string> args) {
    std::printf("args %zu\n", args.size());
    bool quit = false;
    for (const auto& arg : args) {
      std::printf("arg %s\n", arg.c_str());
      quit = quit || arg == "quit";
    }
    std::fflush(stdout);
    if (quit) g_main_loop_quit(loop);
  });

  auto first = instance.claim_or_hand_over(std::vector<std::string>(argv + 1, argv + argc));
  if (!first.ok()) {
    std::printf("error %s\n", first.error().c_str());
    return 1;
  }
  if (!*first) {
    std::printf("handed-over\n");
    return 0;
  }
  std::printf("first\n");
  std::fflush(stdout);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}
