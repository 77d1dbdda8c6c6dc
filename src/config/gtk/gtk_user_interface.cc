// GtkUserInterface: the update flow's dialog, message boxes, clipboard and file opening in GTK 3.
// Every call runs GTK's main loop only until it is done, since the caller (a host process or
// Dalvex.Config) has no loop of its own; all calls must come from the thread that created the
// front end.
#include <errno.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "config/user_interface.h"

namespace dalvex {
namespace {

constexpr int kViewLogResponse = 1;
// 270 dialog units of the original layout at GTK's default font.
constexpr int kCredentialsDialogWidth = 460;
constexpr int kNoteWidthChars = 50;

// Processes what is queued, so that a destroyed window has left the screen before the call
// returns and the caller goes on with work that may take a while.
void ProcessPendingEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

struct DestroyWindow {
  void operator()(GtkWidget* window) const {
    gtk_widget_destroy(window);
    ProcessPendingEvents();
  }
};
using OwnedWindow = std::unique_ptr<GtkWidget, DestroyWindow>;

template <typename T, void (*Free)(T*)>
struct FreeWith {
  void operator()(T* pointer) const { Free(pointer); }
};
using OwnedText = std::unique_ptr<gchar, FreeWith<void, g_free>>;
using OwnedFile = std::unique_ptr<GFile, FreeWith<void, g_object_unref>>;

// GTK takes only valid UTF-8; a text from a hand-edited file may not be.
std::string ValidUtf8(std::string_view text) {
  OwnedText valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid.get();
}

GtkWidget* AddText(GtkBox* box, const std::string& text, bool wrap) {
  GtkWidget* label = gtk_label_new(ValidUtf8(text).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  if (wrap) {
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), kNoteWidthChars);
  }
  gtk_box_pack_start(box, label, FALSE, FALSE, 0);
  return label;
}

// A label above a field of the full width; Enter in the field presses the default button.
GtkEntry* AddField(GtkBox* box, const char* mnemonic, const std::string& text, bool hidden) {
  GtkWidget* label = gtk_label_new_with_mnemonic(mnemonic);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), ValidUtf8(text).c_str());
  gtk_entry_set_visibility(GTK_ENTRY(entry), hidden ? FALSE : TRUE);
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
  gtk_box_pack_start(box, label, FALSE, FALSE, 0);
  gtk_box_pack_start(box, entry, FALSE, FALSE, 0);
  return GTK_ENTRY(entry);
}

class GtkUserInterface final : public UserInterface {
 public:
  bool RunCredentialsDialog(CredentialsDialogView& view) override;
  void ShowMessage(MessageIcon icon, std::string_view text) override;
  void CopyToClipboard(std::string_view text) override;
  bool OpenWithAssociatedProgram(const std::string& path) override;

 private:
  // The credentials dialog while it is open: what the buttons show goes on top of it.
  GtkWindow* parent_ = nullptr;
};

bool GtkUserInterface::RunCredentialsDialog(CredentialsDialogView& view) {
  OwnedWindow window(gtk_dialog_new());
  GtkDialog* dialog = GTK_DIALOG(window.get());
  gtk_window_set_title(GTK_WINDOW(dialog), ValidUtf8(view.caption).c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_default_size(GTK_WINDOW(dialog), kCredentialsDialogWidth, -1);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);

  GtkBox* content = GTK_BOX(gtk_dialog_get_content_area(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 12);
  gtk_box_set_spacing(content, 6);
  AddText(content, view.explanation, false);
  GtkWidget* note = AddText(content, view.note, true);
  gtk_widget_set_margin_bottom(note, 6);
  GtkEntry* user_name = AddField(content, "_Username", view.user_name, false);
  GtkEntry* password = AddField(content, "_Password", view.password, true);
  gtk_widget_set_margin_bottom(GTK_WIDGET(password), 6);

  GtkWidget* view_log = gtk_dialog_add_button(dialog, "View _Log", kViewLogResponse);
  gtk_dialog_add_button(dialog, "_OK", GTK_RESPONSE_OK);
  gtk_dialog_add_button(dialog, "_Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
  // The button box keeps a secondary child apart, on the side opposite OK and Cancel.
  if (GtkWidget* buttons = gtk_widget_get_parent(view_log); GTK_IS_BUTTON_BOX(buttons)) {
    gtk_button_box_set_child_secondary(GTK_BUTTON_BOX(buttons), view_log, TRUE);
  }

  gtk_widget_show_all(window.get());
  gtk_widget_grab_focus(GTK_WIDGET(user_name));
  gtk_window_present(GTK_WINDOW(dialog));

  struct ParentScope {
    GtkWindow*& parent;
    GtkWindow* const old;
    ~ParentScope() { parent = old; }
  } parent_scope{parent_, std::exchange(parent_, GTK_WINDOW(dialog))};

  for (;;) {
    const int response = gtk_dialog_run(dialog);
    if (response == kViewLogResponse) {
      if (view.view_log) view.view_log();
      continue;
    }
    if (response != GTK_RESPONSE_OK) return false;
    if (view.on_ok) view.on_ok();
    view.user_name = gtk_entry_get_text(user_name);
    view.password = gtk_entry_get_text(password);
    return true;
  }
}

// Shows the standard icon for the kind of message. GTK 3 dropped the icon from message dialogs
// by default, but the one API that puts it back is deprecated, not gone.
void SetMessageIcon(GtkMessageDialog* dialog, const char* icon_name) {
  if (!gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon_name)) return;
  GtkWidget* image = gtk_image_new_from_icon_name(icon_name, GTK_ICON_SIZE_DIALOG);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_message_dialog_set_image(dialog, image);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show(image);
}

void GtkUserInterface::ShowMessage(MessageIcon icon, std::string_view text) {
  const bool error = icon == MessageIcon::kError;
  OwnedWindow window(gtk_message_dialog_new(parent_, GTK_DIALOG_MODAL,
                                            error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                                            GTK_BUTTONS_OK, "%s", ValidUtf8(text).c_str()));
  GtkWindow* message = GTK_WINDOW(window.get());
  gtk_window_set_title(message, g_get_application_name());
  gtk_window_set_position(message,
                          parent_ != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  SetMessageIcon(GTK_MESSAGE_DIALOG(message), error ? "dialog-error" : "dialog-information");
  gtk_window_present(message);
  gtk_dialog_run(GTK_DIALOG(message));
}

void GtkUserInterface::CopyToClipboard(std::string_view text) {
  const std::string valid = ValidUtf8(text);
  GtkClipboard* clipboard =
      gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, valid.data(), static_cast<gint>(valid.size()));
  // Hands the text to a clipboard manager, where there is one, so that it stays after this
  // process; without one, this process serves it while a later call runs the loop.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  gtk_clipboard_store(clipboard);
}

bool GtkUserInterface::OpenWithAssociatedProgram(const std::string& path) {
  OwnedFile file(g_file_new_for_path(path.c_str()));
  OwnedText uri(g_file_get_uri(file.get()));
  GError* error = nullptr;
  const bool opened = gtk_show_uri_on_window(parent_, uri.get(), GDK_CURRENT_TIME, &error);
  g_clear_error(&error);
  return opened;
}

// GTK starts once per process; a failure (no reachable display) stays a failure.
bool StartGtk() {
  static const bool started = [] {
    // A host process keeps its own locale: GTK would otherwise set it from the environment.
    gtk_disable_setlocale();
    // Names the windows' class and the message boxes' title after the program.
    if (g_get_prgname() == nullptr) g_set_prgname(program_invocation_short_name);
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return started;
}

}  // namespace
}  // namespace dalvex

extern "C" __attribute__((visibility("default"))) dalvex::UserInterface*
DalvexCreateGtkUserInterface() {
  try {
    if (!dalvex::StartGtk()) return nullptr;
    return new dalvex::GtkUserInterface();
  } catch (...) {
    return nullptr;
  }
}

static_assert(std::string_view(dalvex::kCreateGtkUserInterfaceSymbol) ==
              "DalvexCreateGtkUserInterface");
static_assert(std::is_same_v<decltype(&DalvexCreateGtkUserInterface),
                             dalvex::CreateGtkUserInterfaceFunction>);
