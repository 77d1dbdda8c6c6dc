// A program run on a pseudo-terminal of its own, as a person at a terminal would run it.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace dalvex::testing {

// The program's controlling terminal is the pseudo-terminal; its environment is this
// process's, without a display (so that terminal front ends are chosen).
class PtySession {
 public:
  PtySession(const std::string& program, const std::vector<std::string>& arguments);
  ~PtySession();  // kills the program if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Reads until `text` has appeared after the point reached by the previous wait, or 10 s
  // have passed; true when it appeared.
  bool WaitFor(std::string_view text);
  void Send(std::string_view text);
  // Reads the rest of the output and waits for the program; its exit status, -1 when it did
  // not exit normally.
  int Finish();
  // Everything the program wrote so far (line ends as the terminal sends them, "\r\n").
  const std::string& Output() const { return output_; }

 private:
  // Appends what the program wrote within `milliseconds`; false at its end.
  bool ReadSome(int milliseconds);

  int master_ = -1;
  pid_t child_ = -1;
  std::string output_;
  std::size_t seen_ = 0;
};

}  // namespace dalvex::testing
