// The delay proxy (dalvex_delay_proxy) run as a child process for as long as the object lives.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace dalvex::bench {

class DelayProxyProcess {
 public:
  // Starts `program` in front of `target` ("127.0.0.1:PORT") with one listener per delay (the
  // added round trip in ms) and waits until it listens. Raises when it does not start.
  DelayProxyProcess(const std::string& program, const std::string& target,
                    const std::vector<int>& delays_ms);
  // Stops the proxy (SIGTERM) and waits for it.
  ~DelayProxyProcess();
  DelayProxyProcess(const DelayProxyProcess&) = delete;
  DelayProxyProcess& operator=(const DelayProxyProcess&) = delete;

  // The port whose round trips cost `delay_ms` more.
  int Port(int delay_ms) const { return ports_.at(delay_ms); }

 private:
  void Stop();

  pid_t pid_ = -1;
  std::map<int, int> ports_;
};

}  // namespace dalvex::bench
