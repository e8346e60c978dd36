// The screen of text the recognition benches read: 1920x1080, 40 lines of French in DejaVu Sans
// 15 px, black on white, so that the program and the command line meet the same page.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>

namespace tilora {

inline constexpr int kTextScreenWidth = 1920, kTextScreenHeight = 1080;

// The caller owns the surface (cairo_surface_destroy).
inline cairo_surface_t* draw_text_screen() {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kTextScreenWidth, kTextScreenHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  std::string text;
  for (int line = 1; line <= 40; ++line) {
    text += "Ligne " + std::to_string(line) +
            " : le garçon a déjà réglé la facture à l'hôtel, puis il est reparti vers Genève "
            "sans se presser.\n";
  }
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 15px");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text.c_str(), -1);
  cairo_move_to(cr, 20, 20);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

}  // namespace tilora
