// The launcher entry the program installs, read as launchers and docks read it.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace tilora {
namespace {

std::string entry_value(const char* key) {
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  std::string value;
  if (g_key_file_load_from_file(file, TILORA_SOURCE_DIR "/data/ch.tilora.app.desktop",
                                G_KEY_FILE_NONE, &error)) {
    if (gchar* text = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr)) {
      value = text;
      g_free(text);
    }
  } else {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  g_key_file_free(file);
  return value;
}

// Docks tie a window to its launcher by the window's WM_CLASS, which GTK derives from the
// program's name: without the key, the windows show up as an unknown program.
TEST(DesktopEntry, NamesTheWindowsClassAndStartsTheProgram) {
  EXPECT_EQ(entry_value("StartupWMClass"), "tilora");
  EXPECT_EQ(entry_value("Exec"), "tilora");
  EXPECT_EQ(entry_value("Type"), "Application");
}

// Menus show the generic name under or beside "Tilora": like every text of the program, French.
TEST(DesktopEntry, DescribesTheProgramInFrench) {
  EXPECT_EQ(entry_value("GenericName"), "Outil de capture d'écran");
  EXPECT_EQ(entry_value("Comment"), "Captures d'écran depuis la zone de notification");
}

}  // namespace
}  // namespace tilora
