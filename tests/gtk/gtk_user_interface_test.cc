// The GTK front end, loaded as the library loads it, on a private X server where xdotool plays
// the user: it finds the windows by their titles, types and presses keys.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/configuration.h"
#include "config/user_interface.h"
#include "support/temp_folder.h"
#include "test_desktop.h"

namespace dalvex::testing {
namespace {

const std::string kCaption = "Plant1 - ODBC Data Source Credentials";
// Message boxes carry the program's name.
const std::string kMessageTitle = program_invocation_short_name;

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

CreateGtkUserInterfaceFunction LoadModule() {
  // As the library loads it: for good.
  static void* const module =
      ::dlopen(DALVEX_GTK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<CreateGtkUserInterfaceFunction>(
      ::dlsym(module, kCreateGtkUserInterfaceSymbol));
}

// The X server and the desktop folders for the whole program, ready before GTK starts, since it
// reads both only once. A program of our own is the default for text files and the log, so
// that opening a file leaves a trace.
class TestDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* program : {"Xvfb", "xdotool"}) {
      if (!ProgramOnPath(program)) {
        problem_ = std::string(program) + " is not installed";
        return;
      }
    }
    try {
      display_ = std::make_unique<VirtualDisplay>();
    } catch (const std::exception& error) {
      problem_ = error.what();
      return;
    }
    const std::string data = folder_.path() + "/data", config = folder_.path() + "/config";
    std::filesystem::create_directories(data + "/applications");
    std::filesystem::create_directories(config);
    opened_marker_ = folder_.path() + "/opened";
    const std::string opener = folder_.path() + "/opener";
    WriteFile(opener, "#!/bin/sh\nprintf '%s' \"$1\" > " + opened_marker_ + ".part && mv " +
                          opened_marker_ + ".part " + opened_marker_ + "\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    WriteFile(data + "/applications/dalvex-test-opener.desktop",
              "[Desktop Entry]\nType=Application\nName=Opener\nNoDisplay=true\nExec=" + opener +
                  " %f\nMimeType=text/plain;text/x-log;\n");
    WriteFile(config + "/mimeapps.list",
              "[Default Applications]\ntext/plain=dalvex-test-opener.desktop\n"
              "text/x-log=dalvex-test-opener.desktop\n");
    settings_.emplace_back("XDG_DATA_HOME", data);
    settings_.emplace_back("XDG_CONFIG_HOME", config);
    // No session bus here: GTK would look for the accessibility bus and for dconf on it.
    settings_.emplace_back("NO_AT_BRIDGE", "1");
    settings_.emplace_back("GSETTINGS_BACKEND", "memory");
  }

  void TearDown() override {
    settings_.clear();
    display_.reset();
  }

  const std::string& problem() const { return problem_; }
  const std::string& opened_marker() const { return opened_marker_; }
  const std::string& folder() const { return folder_.path(); }

 private:
  std::string problem_;
  std::unique_ptr<VirtualDisplay> display_;
  TempFolder folder_;
  std::string opened_marker_;
  std::list<ScopedEnv> settings_;
};

TestDesktop* desktop = nullptr;

// A case on the test desktop: skipped when it cannot be there, except in CI.
class GtkDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (desktop->problem().empty()) return;
    if (InCi()) FAIL() << desktop->problem();
    GTEST_SKIP() << desktop->problem();
  }

  // True, with the case skipped (failed in CI), when a program that it needs is missing.
  static bool Missing(const char* program) {
    if (ProgramOnPath(program)) return false;
    if (InCi()) {
      ADD_FAILURE() << program << " is not installed";
    } else {
      [&] { GTEST_SKIP() << program << " is not installed"; }();
    }
    return true;
  }
};

// The front end in this process, as the library creates it.
class GtkFrontEndTest : public GtkDesktopTest {
 protected:
  void SetUp() override {
    GtkDesktopTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    const CreateGtkUserInterfaceFunction create = LoadModule();
    ASSERT_NE(create, nullptr) << ::dlerror();
    ui_.reset(create());
    ASSERT_NE(ui_, nullptr) << "GTK did not start on " << std::getenv("DISPLAY");
  }

  std::unique_ptr<UserInterface> ui_;
};

CredentialsDialogView PrefilledView(std::string user_name, std::string password) {
  return CredentialsDialogView{
      .caption = kCaption,
      .explanation = "Provide the username and password for the database.",
      .note =
          "Leave blank if you are using Windows authentication or if the credentials are "
          "provided elsewhere, such as in the connection settings in 'ODBC Data Sources' in "
          "Windows.",
      .user_name = std::move(user_name),
      .password = std::move(password),
      .view_log = {},
      .on_ok = {},
  };
}

// Gives the credentials dialog the keyboard, with the user name field focused as it opens.
void FocusCredentialsDialog() { screen::Focus(screen::WaitForWindow(kCaption)); }

// Replaces what the focused field holds.
void Retype(const std::string& text) {
  screen::PressKeys({"ctrl+a"});
  if (text.empty()) {
    screen::PressKeys({"BackSpace"});
  } else {
    screen::Type(text);
  }
}

TEST_F(GtkFrontEndTest, CredentialsDialogEndsWithOkAndGivesBackTheFields) {
  struct Case {
    const char* what;
    std::string user_name, password;                    // pre-filled
    std::optional<std::string> typed_user, typed_pass;  // typed over the fields
    std::vector<std::string> keys;                      // then pressed
    std::string expected_user, expected_password;
  };
  const Case cases[] = {
      {"typed over both fields, Enter in the password field",
       "olduser",
       "oldpass",
       "Bäcker",
       "s3cret word",
       {"Return"},
       "Bäcker",
       "s3cret word"},
      {"pre-filled, Enter in the user name field",
       "Müller",
       "pw",
       {},
       {},
       {"Return"},
       "Müller",
       "pw"},
      {"fields emptied", "olduser", "oldpass", "", "", {"Return"}, "", ""},
      {"OK reached by Tab after the password and View Log",
       "sa",
       "x",
       {},
       {},
       {"Tab", "Tab", "Tab", "space"},
       "sa",
       "x"},
      {"pre-filled text that is not UTF-8",
       "M\xfcller",
       "",
       {},
       {},
       {"Return"},
       "M\xef\xbf\xbdller",
       ""},
  };
  bool screenshot_taken = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CredentialsDialogView view = PrefilledView(c.user_name, c.password);
    std::atomic<int> ok_calls = 0, view_log_calls = 0;
    view.on_ok = [&] { ++ok_calls; };
    view.view_log = [&] { ++view_log_calls; };
    const bool take_screenshot = !screenshot_taken && ProgramOnPath("import");
    ScreenScript script([&] {
      const std::string window = screen::WaitForWindow(kCaption);
      if (take_screenshot) {
        // Kept in the build folder for a person to look at.
        screen::SaveScreenshot(window, DALVEX_GTK_ARTIFACT_DIR "/credentials-dialog.png");
      }
      screen::Focus(window);
      if (c.typed_user) Retype(*c.typed_user);
      if (c.typed_pass) {
        screen::PressKeys({"Tab"});
        Retype(*c.typed_pass);
      }
      screen::PressKeys(c.keys);
    });
    const bool ended_with_ok = ui_->RunCredentialsDialog(view);
    EXPECT_FALSE(screen::WindowShown(kCaption)) << "the dialog is still on the screen";
    ASSERT_EQ(script.Finish(), "");
    screenshot_taken = screenshot_taken || take_screenshot;
    EXPECT_TRUE(ended_with_ok);
    EXPECT_EQ(ok_calls, 1);
    EXPECT_EQ(view_log_calls, 0);
    EXPECT_EQ(view.user_name, c.expected_user);
    EXPECT_EQ(view.password, c.expected_password);
  }
}

TEST_F(GtkFrontEndTest, CredentialsDialogEndedOtherwiseLeavesTheView) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"Escape", {"Escape"}},
      {"the Cancel button's mnemonic", {"alt+c"}},
      {"Cancel reached by Tab after OK", {"Tab", "Tab", "Tab", "Tab", "space"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CredentialsDialogView view = PrefilledView("olduser", "oldpass");
    std::atomic<int> ok_calls = 0;
    view.on_ok = [&] { ++ok_calls; };
    ScreenScript script([&] {
      FocusCredentialsDialog();
      Retype("someone else");
      screen::PressKeys(c.keys);
    });
    EXPECT_FALSE(ui_->RunCredentialsDialog(view));
    ASSERT_EQ(script.Finish(), "");
    EXPECT_EQ(ok_calls, 0);
    EXPECT_EQ(view.user_name, "olduser");
    EXPECT_EQ(view.password, "oldpass");
  }
}

// View Log shows its message on top of the dialog, as the flow does when there is no log yet;
// the dialog waits underneath and still takes OK afterwards.
TEST_F(GtkFrontEndTest, ViewLogLeavesTheDialogOpen) {
  CredentialsDialogView view = PrefilledView("olduser", "oldpass");
  std::atomic<int> view_log_calls = 0;
  view.view_log = [&] {
    ++view_log_calls;
    ui_->ShowMessage(MessageIcon::kInformation,
                     "Log file not found, path to file copied to clipboard.");
  };
  std::atomic<bool> shown_under_message = false, shown_after_message = false;
  ScreenScript script([&] {
    FocusCredentialsDialog();
    screen::PressKeys({"alt+l"});
    const std::string message = screen::WaitForWindow(kMessageTitle);
    shown_under_message = screen::WindowShown(kCaption);
    screen::Focus(message);
    screen::PressKeys({"Return"});
    screen::WaitUntilGone(kMessageTitle);
    shown_after_message = screen::WindowShown(kCaption);
    FocusCredentialsDialog();
    Retype("after the log");
    screen::PressKeys({"Return"});
  });
  EXPECT_TRUE(ui_->RunCredentialsDialog(view));
  ASSERT_EQ(script.Finish(), "");
  EXPECT_EQ(view_log_calls, 1);
  EXPECT_TRUE(shown_under_message);
  EXPECT_TRUE(shown_after_message);
  EXPECT_EQ(view.user_name, "after the log");
}

TEST_F(GtkFrontEndTest, MessageBoxWaitsUntilDismissed) {
  for (const MessageIcon icon : {MessageIcon::kError, MessageIcon::kInformation}) {
    SCOPED_TRACE(icon == MessageIcon::kError ? "error" : "information");
    std::atomic<bool> dismissed = false;
    ScreenScript script([&] {
      const std::string window = screen::WaitForWindow(kMessageTitle);
      // A moment for a message box that would not wait to return on its own.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      screen::Focus(window);
      dismissed = true;
      screen::PressKeys({"Return"});
    });
    ui_->ShowMessage(icon, "An error occurred accessing the configuration file:\n\nDisk full");
    EXPECT_TRUE(dismissed) << "returned before the user dismissed it";
    EXPECT_FALSE(screen::WindowShown(kMessageTitle));
    ASSERT_EQ(script.Finish(), "");
  }
}

// Without a clipboard manager the text lives in this process, which serves it to other
// programs while a later dialog runs the loop: the flow's message box after OK.
TEST_F(GtkFrontEndTest, CopiedTextReachesOtherProgramsWhileTheNextMessageIsShown) {
  if (Missing("xclip")) return;
  const std::string path = "/var/lib/Brannik/Orsel/Dalvex_Plant ü.xml";
  ui_->CopyToClipboard("an older text");
  ui_->CopyToClipboard(path);
  std::string pasted;
  ScreenScript script([&] {
    const std::string window = screen::WaitForWindow(kMessageTitle);
    pasted = screen::ClipboardText();
    screen::Focus(window);
    screen::PressKeys({"Return"});
  });
  ui_->ShowMessage(MessageIcon::kInformation, "This path has been copied to clipboard.");
  ASSERT_EQ(script.Finish(), "");
  EXPECT_EQ(pasted, path);
}

TEST_F(GtkFrontEndTest, OpensAFileWithTheDesktopsDefaultProgram) {
  const std::string log = desktop->folder() + "/Dalvex_Plant1.log";
  WriteFile(log, "2024-05-01 10:00:00 Error Connection failed\n");
  std::filesystem::remove(desktop->opened_marker());
  ASSERT_TRUE(ui_->OpenWithAssociatedProgram(log));
  // The program runs on its own; give it a while to say what it was given.
  for (int i = 0; i < 100 && !FileExists(desktop->opened_marker()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ReadFile(desktop->opened_marker()), log);
}

TEST_F(GtkFrontEndTest, OpeningAMissingFileFails) {
  EXPECT_FALSE(ui_->OpenWithAssociatedProgram(desktop->folder() + "/Dalvex_Nowhere.log"));
}

// The whole flow as an administrator meets it on a desktop: Dalvex.Config shows the dialog
// through the library, which found this module beside itself.
TEST_F(GtkDesktopTest, ConfigToolStoresTheCredentialsEnteredInTheDialog) {
  if (Missing("xclip")) return;
  ScopedDataFolder folder;
  const std::string file = folder.data() + "/Dalvex_Plant1.xml";
  std::string pasted;
  ScreenScript script([&] {
    // The tool starts slowly under the sanitizers.
    const std::string dialog = screen::WaitForWindow(kCaption, std::chrono::seconds(60));
    screen::Focus(dialog);
    Retype("operator");
    screen::PressKeys({"Tab"});
    Retype("s3cr;et} pw");
    screen::PressKeys({"Return"});
    const std::string message = screen::WaitForWindow("Dalvex.Config");
    pasted = screen::ClipboardText();
    screen::Focus(message);
    screen::PressKeys({"Return"});
  });
  const ProgramResult tool = RunProgram({DALVEX_CONFIG_TOOL, "Plant1"}, std::chrono::seconds(90));
  ASSERT_EQ(script.Finish(), "");
  EXPECT_EQ(tool.exit_code, 0) << tool.err;
  // OK put the file's path on the clipboard, and the message after it still serves it.
  EXPECT_EQ(pasted, file);

  const std::string text = ReadFile(file);
  EXPECT_NE(text.find("key=\"Credentials\" value=\""), std::string::npos) << text;
  EXPECT_EQ(text.find("key=\"Credentials\" value=\"\""), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cr;et}"), std::string::npos) << "the password is readable in the file";
  const Configuration stored("Plant1", Configuration::InspectOnly{});
  EXPECT_EQ(stored.UserName(), "operator");
  EXPECT_EQ(stored.Password(), "s3cr;et} pw");
}

// Run in a child process, since GTK starts only once in a process and this one has a display.
int CreateWithoutDisplay() {
  const CreateGtkUserInterfaceFunction create = LoadModule();
  if (create == nullptr) return 2;
  std::unique_ptr<UserInterface> ui(create());
  std::fputs(ui == nullptr ? "null" : "created", stdout);
  return 0;
}

TEST(GtkFrontEndStartTest, GivesNothingWithoutAReachableDisplay) {
  // A display number that no server serves.
  int unserved = 90;
  while (FileExists("/tmp/.X11-unix/X" + std::to_string(unserved))) ++unserved;
  struct Case {
    const char* what;
    std::optional<std::string> display;
  };
  const Case cases[] = {
      {"no DISPLAY", std::nullopt},
      {"a DISPLAY that no server serves", ":" + std::to_string(unserved)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramResult result = RunProgram(
        {std::filesystem::read_symlink("/proc/self/exe"), "--create-without-display"},
        std::chrono::seconds(30), {{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "null");
  }
}

}  // namespace
}  // namespace dalvex::testing

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--create-without-display")
    return dalvex::testing::CreateWithoutDisplay();
  ::testing::InitGoogleTest(&argc, argv);
  dalvex::testing::desktop = new dalvex::testing::TestDesktop;
  ::testing::AddGlobalTestEnvironment(dalvex::testing::desktop);
  return RUN_ALL_TESTS();
}
