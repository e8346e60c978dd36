// The folder picker with GTK's own chooser dialog (no portal in the headless session): the test
// finds the dialog among the toplevels and answers it as the user would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <thread>

#include "platform/desktop/folder_picker_gtk.h"
#include "platform/desktop/main_thread_glib.h"
#include "support/services_support.h"

namespace tilora {
namespace {

using namespace services_test;

class FolderPickerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("GSETTINGS_BACKEND", "memory", 1);  // no dconf service started for the chooser
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  void SetUp() override { main_.open(); }

  // The visible chooser dialog with this title, once it is shown.
  static GtkDialog* find_dialog(const std::string& title) {
    GtkDialog* found = nullptr;
    pump_until([&] {
      GList* windows = gtk_window_list_toplevels();
      for (GList* w = windows; w; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) &&
            g_strcmp0(gtk_window_get_title(window), title.c_str()) == 0) {
          found = GTK_DIALOG(window);
        }
      }
      g_list_free(windows);
      return found != nullptr;
    });
    return found;
  }

  GlibMainThread main_;
  GtkFolderPicker picker_{main_};
  TempDir dir_;
};

struct Answer {
  bool called = false;
  bool on_main_thread = false;
  std::optional<std::string> folder;
};

TEST_F(FolderPickerTest, TheChosenFolderComesBackWithoutANestedLoop) {
  std::filesystem::create_directories(dir_ / "captures");
  Answer answer;
  std::thread([&] {
    picker_.pick_folder("Choisir le dossier", (dir_ / "captures").string(), [&](std::optional<std::string> folder) {
      answer = {true, main_.is_main_thread(), std::move(folder)};
    });
  }).join();
  EXPECT_FALSE(answer.called);  // pick_folder returned before any answer
  GtkDialog* dialog = find_dialog("Choisir le dossier");
  ASSERT_NE(dialog, nullptr);
  gchar* current = nullptr;  // the chooser loads its folder from the main loop
  pump_until([&] { return (current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog))); });
  EXPECT_STREQ(current, (dir_ / "captures").c_str());
  g_free(current);
  gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pump_until([&] { return answer.called; }));
  EXPECT_TRUE(answer.on_main_thread);
  EXPECT_EQ(answer.folder, std::optional<std::string>((dir_ / "captures").string()));
}

TEST_F(FolderPickerTest, CancellingAnswersNone) {
  Answer answer;
  picker_.pick_folder("Annuler", std::nullopt, [&](std::optional<std::string> folder) {
    answer = {true, main_.is_main_thread(), std::move(folder)};
  });
  EXPECT_FALSE(answer.called);
  GtkDialog* dialog = find_dialog("Annuler");
  ASSERT_NE(dialog, nullptr);
  gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_until([&] { return answer.called; }));
  EXPECT_EQ(answer.folder, std::nullopt);
  EXPECT_TRUE(answer.on_main_thread);
}

}  // namespace
}  // namespace tilora
