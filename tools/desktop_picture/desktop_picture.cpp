// Draws the busy 3840 × 2160 desktop that tests and benchmarks put on the screen and feed to the
// PNG code: a document window full of French text, a photograph-like picture, a notification
// card, a code editor and a task bar on a gradient. Text, flat colours, gradients and fine
// texture side by side give the compression work of a real screenshot (about 1.7 MB as PNG).
// Every pixel comes from fixed seeds, so a build draws the same picture each time on a given
// set of fonts.
//   usage: tilora_desktop_picture OUTPUT.png
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// A sequence of numbers of its own for each seed, the same on every machine (the standard
// library's distributions are not).
class Sequence {
 public:
  explicit Sequence(uint64_t seed) : state_(seed) {}
  uint64_t next() { return mix(state_++); }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }

 private:
  uint64_t state_;
};

double lattice(int x, int y, uint64_t seed) {
  const uint64_t h = mix(seed ^ mix((uint64_t(uint32_t(x)) << 32) | uint32_t(y)));
  return double(h >> 11) / double(1ULL << 53);
}

double smooth(double t) { return t * t * (3 - 2 * t); }

// Value noise of a few octaves, in [0, 1].
double fractal(double x, double y, uint64_t seed) {
  double sum = 0, weight = 0, amplitude = 1, scale = 1.0 / 260;
  for (int octave = 0; octave < 5; ++octave) {
    const double fx = x * scale, fy = y * scale;
    const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    const double tx = smooth(fx - ix), ty = smooth(fy - iy);
    const uint64_t s = seed + uint64_t(octave) * 7919;
    const double top = lattice(ix, iy, s) + (lattice(ix + 1, iy, s) - lattice(ix, iy, s)) * tx;
    const double bottom = lattice(ix, iy + 1, s) + (lattice(ix + 1, iy + 1, s) - lattice(ix, iy + 1, s)) * tx;
    sum += amplitude * (top + (bottom - top) * ty);
    weight += amplitude;
    amplitude *= 0.6;
    scale *= 2.1;
  }
  return sum / weight;
}

void fill_rect(cairo_t* cr, double x, double y, double w, double h, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cr);
}

// A layout of the text in the font at that pixel size, wrapped at `wrap_width` when positive.
PangoLayout* layout_of(cairo_t* cr, const std::string& utf8, const char* family, double pixels, int wrap_width,
                       int spacing) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(family);
  pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  if (wrap_width > 0) {
    pango_layout_set_width(layout, wrap_width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  }
  pango_layout_set_spacing(layout, spacing * PANGO_SCALE);
  pango_layout_set_text(layout, utf8.c_str(), -1);
  return layout;
}

// Draws the text with its top left corner at (x, y); returns its height in pixels.
int text(cairo_t* cr, const std::string& utf8, const char* family, double pixels, double x, double y, uint32_t rgb,
         int wrap_width = -1, int spacing = 0) {
  PangoLayout* layout = layout_of(cr, utf8, family, pixels, wrap_width, spacing);
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return height;
}

void background(cairo_t* cr) {
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, kHeight);
  cairo_pattern_add_color_stop_rgb(gradient, 0, 28 / 255.0, 42 / 255.0, 73 / 255.0);
  cairo_pattern_add_color_stop_rgb(gradient, 1, 11 / 255.0, 16 / 255.0, 33 / 255.0);
  cairo_set_source(cr, gradient);
  cairo_paint(cr);
  cairo_pattern_destroy(gradient);
}

void document_window(cairo_t* cr) {
  static const char* const words[] = {
      "capture", "galerie", "zone", "fenêtre", "écran", "vignette", "annotation", "réglages",
      "presse-papier", "épinglée", "verrouillée", "masquée", "dossier", "fichier", "texte",
      "image", "pixel", "index", "journal", "date", "heure", "semaine", "aujourd'hui", "hier",
      "copier", "ouvrir", "supprimer", "déplacer", "afficher", "enregistrer", "nettoyage",
      "notification", "sélection", "rectangle", "flèche", "souris", "clavier", "raccourci",
      "moniteur", "version", "menu", "bouton", "tuile", "mise",
  };
  constexpr int n_words = sizeof(words) / sizeof(words[0]);
  const int x = 60, y = 100, w = 1501, h = 1961;
  fill_rect(cr, x, y, w, 61, 0x3B4252);
  text(cr, "Tilora — Documentation 7", "DejaVu Sans", 30, x + 20, y + 12, 0xFFFFFF);
  fill_rect(cr, x, y + 61, w, h - 61, 0xFBFBF8);

  Sequence pick(7);
  cairo_save(cr);
  cairo_rectangle(cr, x, y + 61, w, h - 61);
  cairo_clip(cr);
  int top = y + 82;
  while (top < y + h - 40) {
    std::string paragraph;
    const int count = 40 + pick.below(40);
    for (int i = 0; i < count; ++i) {
      std::string word = words[pick.below(n_words)];
      if (i == 0) {
        if (word[0] >= 'a' && word[0] <= 'z') word[0] = char(word[0] - 'a' + 'A');
        if (word.rfind("é", 0) == 0) word.replace(0, 2, "É");
      }
      paragraph += word;
      paragraph += i + 1 == count ? "." : " ";
    }
    const int wrap = 1160 + pick.below(120);
    top += text(cr, paragraph, "DejaVu Sans", 19, x + 30, top, 0x202428, wrap, 3) + 18;
  }
  cairo_restore(cr);
}

// Soft colour clouds whose finest octaves stand for a photograph's texture: the part of the
// picture that compresses worst, as photographs do in real screenshots.
void photograph(cairo_surface_t* surface) {
  const int x0 = 1600, y0 = 420, w = 1041, h = 900;
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + size_t(y0 + y) * stride) + x0;
    for (int x = 0; x < w; ++x) {
      // Streaks along the diagonal, as a picture taken through a window.
      const double u = x * 0.8 + y * 0.6, v = (y * 0.8 - x * 0.6) * 2.2;
      uint32_t pixel = 0xff000000u;
      for (int c = 0; c < 3; ++c) {
        const double cloud = fractal(u, v, 101 + uint64_t(c) * 31);
        const double shade = 1.0 - 0.55 * double(y) / h;
        const double value = std::clamp((cloud - 0.22) * 1.5 * 255 * shade, 0.0, 255.0);
        pixel |= uint32_t(std::lround(value)) << (16 - 8 * c);
      }
      row[x] = pixel;
    }
  }
  cairo_surface_mark_dirty(surface);
}

void notification_card(cairo_t* cr) {
  rounded_rect(cr, 1600, 1380, 941, 521, 18);
  cairo_set_source_rgb(cr, 70 / 255.0, 167 / 255.0, 88 / 255.0);
  cairo_fill(cr);
  text(cr, "Capture ajoutée · Zone", "DejaVu Sans", 44, 1660, 1460, 0xFFFFFF);
}

void code_window(cairo_t* cr) {
  static const char* const names[] = {"image", "index", "thumb", "frame", "rect", "monitor", "path", "store"};
  const int x = 2640, y = 100, w = 1161, h = 1961;
  fill_rect(cr, x, y, w, h, 0x1E1F26);
  Sequence pick(11);
  std::string lines;
  for (int i = 0; i < 95; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "auto %s_%d = %s.grab(Rect{%d, %d, %d, %d}); // %d\n", names[pick.below(8)], i,
                  names[pick.below(8)], pick.below(3840), pick.below(2160), 10 + pick.below(900),
                  10 + pick.below(500), pick.below(100000));
    lines += line;
  }
  text(cr, lines, "DejaVu Sans Mono", 15, x + 30, y + 80, 0xA6C8FF, -1, 1);
}

void task_bar(cairo_t* cr) {
  fill_rect(cr, 0, 2104, kWidth, kHeight - 2104, 0x262A33);
  fill_rect(cr, 20, 2112, 41, 41, 0x4C8BF5);
  fill_rect(cr, 80, 2112, 41, 41, 0xE5484D);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  const std::string output = argv[1];
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  // Grey anti-aliasing with slight hinting, as a desktop's default text: no colour fringes
  // that would depend on the machine's settings.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_set_font_options(cr, options);

  background(cr);
  document_window(cr);
  photograph(surface);
  notification_card(cr);
  code_window(cr);
  task_bar(cr);

  // Whole or not at all: the build takes a file that exists as finished.
  const std::string partial = output + ".partial";
  const cairo_status_t written = cairo_surface_write_to_png(surface, partial.c_str());
  cairo_font_options_destroy(options);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  if (written != CAIRO_STATUS_SUCCESS || std::rename(partial.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "%s: %s\n", output.c_str(), cairo_status_to_string(written));
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
