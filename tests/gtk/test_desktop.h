// A private X display for the GTK front end's tests, and the programs that act on it as a user
// would: xdotool for the keyboard and the windows, xclip for the clipboard, ImageMagick's import
// for a screenshot.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/run_program.h"

namespace dalvex::testing {

// Xvfb on the first free display number, which it picks itself so that test programs can run
// side by side. Sets DISPLAY to it for the life of the object.
class VirtualDisplay {
 public:
  // Throws std::runtime_error when the server does not come up.
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// What a user does on the display in DISPLAY. Every step throws std::runtime_error when it fails.
namespace screen {

// The id of the visible window with exactly this title, once there is one.
std::string WaitForWindow(std::string_view title,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10));
bool WindowShown(std::string_view title);
// Waits until no visible window has this title.
void WaitUntilGone(std::string_view title,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
std::string WindowTitle(const std::string& window);
// Gives the window the keyboard; without a window manager nobody else does.
void Focus(const std::string& window);
// xdotool key names: "Return", "ctrl+a", "alt+l".
void PressKeys(const std::vector<std::string>& keys);
void Type(std::string_view text);
std::string ClipboardText();
void SaveScreenshot(const std::string& window, const std::string& png_path);

}  // namespace screen

// Runs `steps` on a thread of its own while the test's thread runs the GTK loop inside a front
// end call. When the call has not returned soon after the steps, nothing else would close the
// window it waits on: the program then stops, saying so.
class ScreenScript {
 public:
  explicit ScreenScript(std::function<void()> steps);
  ~ScreenScript();
  ScreenScript(const ScreenScript&) = delete;
  ScreenScript& operator=(const ScreenScript&) = delete;

  // Call when the front end call has returned: waits for the steps, then gives their failure,
  // or an empty text when they all ran.
  std::string Finish();

 private:
  void Run(const std::function<void()>& steps);

  std::mutex mutex_;
  std::condition_variable returned_changed_;
  bool returned_ = false;  // guarded by mutex_
  std::string failure_;    // written by the thread, read after join
  std::thread thread_;
};

}  // namespace dalvex::testing
