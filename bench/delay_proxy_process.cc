/*
 * Runs the proxy program as a forked child whose standard output comes back through a pipe. The
 * constructor reads the lines the proxy prints until "ready", mapping each delay to the port it
 * listens on. Stop sends SIGTERM and waits for the child; the destructor calls it, and so does a
 * constructor whose proxy never reported ready.
 */
#include "delay_proxy_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace dalvex::bench {

DelayProxyProcess::DelayProxyProcess(const std::string& program, const std::string& target,
                                     const std::vector<int>& delays_ms) {
  std::vector<std::string> arguments = {program, "--to", target};
  for (const int ms : delays_ms) {
    arguments.push_back("--delay");
    arguments.push_back(std::to_string(ms));
  }
  // These pointers point into `arguments`, which stays alive and unchanged until execv in the
  // child.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("cannot make a pipe for the delay proxy");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot start the delay proxy");
  if (pid_ == 0) {
    // The proxy must not outlive a benchmark that dies.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execv(program.c_str(), argv.data());
    std::perror(program.c_str());
    _exit(127);
  }
  // The parent drops its copy of the write end, so fgets sees end of file when the child exits
  // without printing "ready".
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  char line[256];
  bool ready = false;
  while (!ready && std::fgets(line, sizeof line, lines) != nullptr) {
    int ms = 0, port = 0;
    if (std::sscanf(line, "delay %d ms: 127.0.0.1:%d", &ms, &port) == 2) ports_[ms] = port;
    ready = std::string(line) == "ready\n";
  }
  std::fclose(lines);
  if (!ready) {
    Stop();
    throw std::runtime_error("the delay proxy " + program + " did not start");
  }
}

DelayProxyProcess::~DelayProxyProcess() { Stop(); }

void DelayProxyProcess::Stop() {
  // A pid of zero or less means the child is already stopped, so a second call does nothing.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace dalvex::bench
