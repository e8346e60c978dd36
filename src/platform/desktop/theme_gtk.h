// The application theme through GTK's dark-variant preference, which WebKit's
// prefers-color-scheme follows in every view.
#pragma once

#include "platform/main_thread.h"
#include "platform/services.h"

namespace tilora {

class GtkThemeSetter final : public ThemeSetter {
 public:
  // Any thread; cheap.
  explicit GtkThemeSetter(MainThread& main);

  // Any thread; carried out on the main thread (posted when called elsewhere). Light and Dark
  // override the desktop's preference; System gives it back, including any change the
  // desktop makes later. Does nothing before GTK has a display.
  void set_theme(AppTheme theme) override;

 private:
  MainThread& main_;
};

}  // namespace tilora
