// The photos of the sample shoot (see shootphoto.h): drawn with cairo, written with the
// program's own imaging library.
#include "tools/shootphoto.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/filereplace.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small deterministic generator (one per photo).
class TRandom {
public:
  // Multiplying by an odd constant spreads neighbouring seeds over all 64 bits, so photos 1 and 2
  // start far apart. The state must not be zero: the shifts and XORs in Next would then yield zero
  // for ever.
  explicit TRandom(uint64_t Seed) : FState(Seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  // An xorshift64* step: three shift-XORs move the state on, and the multiplication scrambles the
  // returned value without being stored. Every draw advances the one state, so a draw added or
  // removed changes everything drawn after it from the same generator.
  uint64_t Next() {
    FState ^= FState >> 12;
    FState ^= FState << 25;
    FState ^= FState >> 27;
    return FState * 0x2545F4914F6CDD1Dull;
  }
  // Keeps the top 53 bits, as many as a double's mantissa holds, and divides by 2^53, so the
  // result lies in [0, 1) and never reaches 1.
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  double Range(double A, double B) { return A + (B - A) * Unit(); }
  // Gives 0 to N - 1. N must be positive, since it is the divisor of the remainder.
  int Int(int N) { return static_cast<int>(Next() % static_cast<uint64_t>(N)); }

private:
  uint64_t FState;
};

struct TRgb {
  double r, g, b;
};

// T = 0 gives A and T = 1 gives B. T is not clamped, so callers keep it between 0 and 1.
TRgb Mix(TRgb A, TRgb B, double T) {
  return {A.r + (B.r - A.r) * T, A.g + (B.g - A.g) * T, A.b + (B.b - A.b) * T};
}

// Smooth one-dimensional noise: values at whole numbers, cosine-blended between them, summed
// over octaves.
class TRidgeNoise {
public:
  // Takes 256 draws from the shared generator, so building a noise table also shifts whatever is
  // drawn afterwards.
  explicit TRidgeNoise(TRandom& R) {
    for (double& v : FValues) v = R.Unit();
  }
  // Dividing by the summed amplitudes (1 + 0.5 + ... = 1.96875) makes this a weighted mean, so the
  // result stays within [0, 1) like the table values. DrawLandscape relies on that to keep a ridge
  // within its amplitude.
  double Value(double X) const {
    double sum = 0, amplitude = 1, total = 0;
    for (int octave = 0; octave < 6; ++octave) {
      sum += amplitude * Smooth(X);
      total += amplitude;
      // A factor slightly off 2 keeps the whole-number points of the octaves from falling on each
      // other, which would show as a regular pattern.
      X *= 2.03;
      amplitude *= 0.5;
    }
    return sum / total;
  }

private:
  // The mask with 255 wraps the table, so any X works, negative ones too, and entry 255 blends
  // into entry 0. For X = 3.25 the cosine weight t is about 0.15, so the result is 85% of entry 3
  // and 15% of entry 4; the slope is zero at whole numbers, which hides the joints.
  double Smooth(double X) const {
    double f = std::floor(X);
    int i = static_cast<int>(f) & 255;
    double t = (1 - std::cos((X - f) * kPi)) / 2;
    return FValues[i] * (1 - t) + FValues[(i + 1) & 255] * t;
  }
  double FValues[256];
};

// Top and Horizon are the ends of the sky gradient. Far and Near colour the most distant and the
// closest hills, and Near, darkened, also colours the pines.
struct TSkyPalette {
  const char* Name;
  TRgb Top, Horizon, Sun, Far, Near;
};

// clang-format off
const TSkyPalette kSkies[] = {
    {"Morning", {0.25, 0.45, 0.78}, {0.98, 0.82, 0.62}, {1.0, 0.93, 0.75}, {0.55, 0.62, 0.78}, {0.10, 0.20, 0.22}},
    {"Noon", {0.18, 0.42, 0.85}, {0.75, 0.87, 0.97}, {1.0, 1.0, 0.95}, {0.50, 0.64, 0.78}, {0.12, 0.30, 0.16}},
    {"Sunset", {0.20, 0.16, 0.42}, {1.0, 0.55, 0.30}, {1.0, 0.78, 0.45}, {0.55, 0.35, 0.45}, {0.12, 0.08, 0.14}},
    {"Dusk", {0.06, 0.10, 0.28}, {0.80, 0.45, 0.55}, {1.0, 0.85, 0.80}, {0.35, 0.30, 0.48}, {0.05, 0.06, 0.12}},
    {"Mist", {0.55, 0.62, 0.70}, {0.92, 0.90, 0.85}, {1.0, 0.98, 0.92}, {0.70, 0.74, 0.78}, {0.25, 0.32, 0.33}},
};
// clang-format on

void SetRgb(cairo_t* cr, TRgb C, double A = 1) { cairo_set_source_rgba(cr, C.r, C.g, C.b, A); }

// Opacity falls from Alpha at the centre to 60% of it at 0.7 R and to nothing at the rim, so no
// edge shows. The current path must be empty on entry, because cairo_arc adds to it and the fill
// covers all of it; cairo_fill leaves it empty again.
void SoftDisc(cairo_t* cr, double X, double Y, double R, TRgb C, double Alpha) {
  cairo_pattern_t* g = cairo_pattern_create_radial(X, Y, 0, X, Y, R);
  cairo_pattern_add_color_stop_rgba(g, 0, C.r, C.g, C.b, Alpha);
  cairo_pattern_add_color_stop_rgba(g, 0.7, C.r, C.g, C.b, Alpha * 0.6);
  cairo_pattern_add_color_stop_rgba(g, 1, C.r, C.g, C.b, 0);
  cairo_set_source(cr, g);
  cairo_arc(cr, X, Y, R, 0, 2 * kPi);
  cairo_fill(cr);
  // The context holds its own reference to its source, so the creator's reference can be dropped
  // here.
  cairo_pattern_destroy(g);
}

// Base is the y of the foot and H the nominal height. The four triangles overlap: the lowest spans
// 0.08 H to 0.47 H above Base and the next starts at 0.26 H. The top one ends at 1.07 H, so a tree
// stands slightly taller than H.
void Pine(cairo_t* cr, double X, double Base, double H, TRgb C) {
  SetRgb(cr, C);
  cairo_rectangle(cr, X - H * 0.025, Base - H * 0.15, H * 0.05, H * 0.15);
  cairo_fill(cr);
  for (int tier = 0; tier < 4; ++tier) {
    double top = Base - H * (0.35 + 0.2 * tier), bottom = Base - H * (0.08 + 0.18 * tier);
    double half = H * (0.24 - 0.045 * tier);
    cairo_move_to(cr, X, top - H * 0.12);
    cairo_line_to(cr, X + half, bottom);
    cairo_line_to(cr, X - half, bottom);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
}

// A landscape: sky, sun, clouds, ranges of hills, maybe a lake and pines. Returns its name.
std::string DrawLandscape(cairo_t* cr, int W, int H, TRandom& R) {
  // The argument must match the number of entries in kSkies.
  const TSkyPalette& sky = kSkies[R.Int(5)];
  const double horizon = H * R.Range(0.52, 0.62);
  // The gradient ends at the horizon, and cairo extends the last colour beyond it, so the area
  // below starts out in the horizon colour until the hills or water cover it.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, horizon);
  cairo_pattern_add_color_stop_rgb(g, 0, sky.Top.r, sky.Top.g, sky.Top.b);
  cairo_pattern_add_color_stop_rgb(g, 1, sky.Horizon.r, sky.Horizon.g, sky.Horizon.b);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  const double sunX = W * R.Range(0.2, 0.8), sunY = horizon * R.Range(0.45, 0.85);
  // The wide faint disc is the glow and goes first; the small opaque one on top is the sun itself.
  SoftDisc(cr, sunX, sunY, W * 0.22, sky.Sun, 0.45);
  SoftDisc(cr, sunX, sunY, W * 0.035, sky.Sun, 1.0);
  // Clouds: stretched soft discs in loose rows.
  const int clouds = 3 + R.Int(5);
  for (int c = 0; c < clouds; ++c) {
    double cx = W * R.Unit(), cy = horizon * R.Range(0.1, 0.6), size = W * R.Range(0.05, 0.12);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    // The scale applies to the positions and shapes of the puffs alike, turning round discs into
    // flat ellipses 2.6 times as wide as high. The save and restore around it keep it from the
    // rest of the picture.
    cairo_scale(cr, 2.6, 1);
    for (int puff = 0; puff < 6; ++puff)
      SoftDisc(cr, R.Range(-size, size), R.Range(-size * 0.3, size * 0.3), size * R.Range(0.5, 0.9),
               {1, 1, 1}, 0.22);
    cairo_restore(cr);
  }
  // Ranges of hills, far and pale to near and dark.
  const bool lake = R.Unit() < 0.5;
  const double ground = lake ? horizon + H * 0.12 : H;
  const int ranges = 4;
  for (int k = 0; k < ranges; ++k) {
    // Runs over 0, 1/3, 2/3 and 1 from the farthest range to the nearest. The far ones must be
    // drawn first, since each range paints over those behind it.
    const double t = static_cast<double>(k) / (ranges - 1);
    TRidgeNoise noise(R);
    // Nearer ranges sit lower and are flatter. With H = 1000, the horizon at 600 and no lake, the
    // base goes from 600 to 820 and the amplitude from 220 to 120, so the nearest ridge lies
    // between y = 700 and 820.
    const double base = horizon + (ground - horizon) * t * 0.55;
    const double amplitude = H * (0.22 - 0.1 * t);
    const double scale = R.Range(1.5, 3.0) / W;
    // The farthest range is Far with 35% of the horizon colour mixed in, as haze; the nearest is
    // plain Near.
    const TRgb colour = Mix(Mix(sky.Far, sky.Horizon, 0.35 * (1 - t)), sky.Near, t);
    cairo_move_to(cr, 0, lake ? ground : H);
    // The step grows with the width (5 pixels at W = 3000). The minimum of 2 also keeps it from
    // being 0 when W is under 600, where the loop would never end.
    for (int x = 0; x <= W; x += std::max(2, W / 600))
      cairo_line_to(cr, x, base - amplitude * noise.Value(x * scale * 4 + k * 17));
    cairo_line_to(cr, W, lake ? ground : H);
    cairo_close_path(cr);
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, base - amplitude, 0, ground);
    TRgb light = Mix(colour, sky.Horizon, 0.25);
    cairo_pattern_add_color_stop_rgb(fill, 0, light.r, light.g, light.b);
    cairo_pattern_add_color_stop_rgb(fill, 1, colour.r, colour.g, colour.b);
    cairo_set_source(cr, fill);
    cairo_fill(cr);
    cairo_pattern_destroy(fill);
  }
  // Pines along the front edge (the shore of a lake, which mirrors them) on some photos.
  if (R.Unit() < 0.6) {
    const int trees = 5 + R.Int(10);
    for (int i = 0; i < trees; ++i)
      Pine(cr, W * R.Unit(), lake ? ground + 1 : H * R.Range(1.0, 1.04), H * R.Range(0.12, 0.3),
           Mix(sky.Near, {0, 0, 0}, 0.4));
  }
  if (lake) {
    // The water mirrors what is above its shore line, darkened, with ripples across it.
    cairo_surface_t* target = cairo_get_target(cr);
    // Pending drawing must reach the surface before it is read as a source. The target is borrowed
    // from the context, so it is not destroyed here.
    cairo_surface_flush(target);
    // The reflection is painted from a copy, because a surface cannot reliably be its own source
    // while it is being drawn on.
    cairo_surface_t* mirror = cairo_surface_create_similar_image(target, CAIRO_FORMAT_RGB24, W, H);
    cairo_t* mc = cairo_create(mirror);
    cairo_set_source_surface(mc, target, 0, 0);
    cairo_paint(mc);
    cairo_destroy(mc);
    cairo_save(cr);
    cairo_rectangle(cr, 0, ground, W, H - ground);
    cairo_clip(cr);
    // Together with the flip below this maps row y to 2 * ground - y: with the shore at 700, row
    // 600 lands on 800. As ground is at least 0.64 H, the bottom edge shows row 0.28 H or lower,
    // so the copy covers all the water. The clip keeps the flipped picture off the land.
    cairo_translate(cr, 0, 2 * ground);
    cairo_scale(cr, 1, -1);
    cairo_set_source_surface(cr, mirror, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(mirror);
    cairo_rectangle(cr, 0, ground, W, H - ground);
    cairo_pattern_t* dark = cairo_pattern_create_linear(0, ground, 0, H);
    cairo_pattern_add_color_stop_rgba(dark, 0, 0.05, 0.10, 0.18, 0.25);
    cairo_pattern_add_color_stop_rgba(dark, 1, 0.02, 0.05, 0.10, 0.6);
    cairo_set_source(cr, dark);
    cairo_fill(cr);
    cairo_pattern_destroy(dark);
    for (int line = 0; line < 140; ++line) {
      // An exponent below 1 pushes the draws towards the bottom edge (0.5 becomes about 0.62), so
      // more ripples lie in the near water. Their length factor grows from 1 at the shore to 2 at
      // the bottom, for the same perspective.
      double y = ground + (H - ground) * std::pow(R.Unit(), 0.7);
      double x = W * R.Unit(), len = W * R.Range(0.02, 0.12) * (1 + (y - ground) / (H - ground));
      cairo_set_line_width(cr, std::max(1.0, H * 0.0012));
      SetRgb(cr, Mix(sky.Horizon, {1, 1, 1}, 0.4), R.Range(0.08, 0.25));
      cairo_move_to(cr, x - len / 2, y);
      cairo_line_to(cr, x + len / 2, y);
      cairo_stroke(cr);
    }
  }
  return std::string(sky.Name) + (lake ? " lake" : " hills");
}

// Each petal is shaded from Edge at its base to Petal and then a lighter tip. Back1 and Back2 are
// the ends of the background gradient, and Back2 also tints the blurred lights.
struct TFlowerPalette {
  const char* Name;
  TRgb Petal, Edge, Heart, Back1, Back2;
};

// clang-format off
const TFlowerPalette kFlowers[] = {
    {"Rose", {0.95, 0.45, 0.60}, {0.75, 0.15, 0.35}, {0.95, 0.80, 0.30}, {0.08, 0.22, 0.15}, {0.30, 0.45, 0.25}},
    {"Sunflower", {1.0, 0.82, 0.15}, {0.90, 0.55, 0.05}, {0.35, 0.20, 0.08}, {0.20, 0.40, 0.70}, {0.55, 0.75, 0.90}},
    {"Violet", {0.65, 0.45, 0.90}, {0.35, 0.18, 0.60}, {1.0, 0.90, 0.40}, {0.10, 0.12, 0.22}, {0.35, 0.30, 0.50}},
    {"Daisy", {0.98, 0.98, 0.96}, {0.80, 0.82, 0.88}, {1.0, 0.75, 0.10}, {0.15, 0.35, 0.18}, {0.50, 0.70, 0.40}},
    {"Poppy", {0.95, 0.30, 0.15}, {0.70, 0.08, 0.05}, {0.10, 0.08, 0.08}, {0.40, 0.50, 0.30}, {0.85, 0.80, 0.55}},
};
// clang-format on

// A flower close-up over out-of-focus lights. Returns its name.
std::string DrawFlower(cairo_t* cr, int W, int H, TRandom& R) {
  const TFlowerPalette& p = kFlowers[R.Int(5)];
  cairo_pattern_t* back = cairo_pattern_create_linear(0, 0, W * 0.3, H);
  cairo_pattern_add_color_stop_rgb(back, 0, p.Back1.r, p.Back1.g, p.Back1.b);
  cairo_pattern_add_color_stop_rgb(back, 1, p.Back2.r, p.Back2.g, p.Back2.b);
  cairo_set_source(cr, back);
  cairo_paint(cr);
  cairo_pattern_destroy(back);
  for (int i = 0; i < 40; ++i)
    SoftDisc(cr, W * R.Unit(), H * R.Unit(), W * R.Range(0.02, 0.09),
             Mix(p.Back2, {1, 1, 0.9}, R.Range(0.2, 0.8)), R.Range(0.1, 0.35));
  const double cx = W * R.Range(0.38, 0.62), cy = H * R.Range(0.32, 0.45);
  const double radius = W * R.Range(0.26, 0.34);
  // The stem and a leaf.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, W * 0.025);
  SetRgb(cr, {0.18, 0.42, 0.15});
  cairo_move_to(cr, cx, cy);
  // The leaf's position below is worked out from these same four control points, so the two must
  // be changed together.
  cairo_curve_to(cr, cx + W * 0.08, cy + H * 0.3, cx - W * 0.1, cy + H * 0.45, cx + W * 0.02, H);
  cairo_stroke(cr);
  // The leaf grows from the stem, part way down its curve.
  const double t = 0.55, u = 1 - t;
  // The cubic Bezier formula at t = 0.55, with weights of about 0.09, 0.33, 0.41 and 0.17. It puts
  // the leaf about 0.011 W left of cx.
  const double leafX = u * u * u * cx + 3 * u * u * t * (cx + W * 0.08) +
                       3 * u * t * t * (cx - W * 0.1) + t * t * t * (cx + W * 0.02);
  const double leafY = u * u * u * cy + 3 * u * u * t * (cy + H * 0.3) +
                       3 * u * t * t * (cy + H * 0.45) + t * t * t * H;
  cairo_save(cr);
  cairo_translate(cr, leafX, leafY);
  cairo_rotate(cr, -0.6);
  cairo_scale(cr, W * 0.16, W * 0.05);
  // A unit circle around (1, 0) passes through the origin, so after the scaling the leaf is an
  // ellipse 0.32 W long whose end touches the stem.
  cairo_arc(cr, 1, 0, 1, 0, 2 * kPi);
  // The path is not part of what cairo saves and restores, so the ellipse keeps its rotated,
  // stretched shape while the transform is undone.
  cairo_restore(cr);
  SetRgb(cr, {0.22, 0.50, 0.18});
  cairo_fill(cr);
  // Two rings of petals, each a curved blade shaded from its base to its edge.
  const int petals = 6 + R.Int(9);
  for (int ring = 0; ring < 2; ++ring) {
    // More petals make narrower ones: with 9 the width is 0.3 of the length. The second ring is
    // drawn on top at three quarters of the length.
    const double len = radius * (ring == 0 ? 1.0 : 0.75), width = len * (0.9 / std::sqrt(petals));
    // Half a petal step turns the second ring into the gaps of the first; the random part then
    // varies each ring by up to 0.2 radians.
    const double offset = ring * kPi / petals + R.Range(0, 0.2);
    for (int i = 0; i < petals; ++i) {
      cairo_save(cr);
      cairo_translate(cr, cx, cy);
      cairo_rotate(cr, offset + 2 * kPi * i / petals);
      cairo_move_to(cr, 0, 0);
      cairo_curve_to(cr, len * 0.3, -width * 1.4, len * 0.9, -width, len, 0);
      cairo_curve_to(cr, len * 0.9, width, len * 0.3, width * 1.4, 0, 0);
      cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, len, 0);
      TRgb base = ring == 0 ? p.Edge : Mix(p.Petal, p.Edge, 0.3);
      cairo_pattern_add_color_stop_rgb(shade, 0, base.r, base.g, base.b);
      cairo_pattern_add_color_stop_rgb(shade, 0.6, p.Petal.r, p.Petal.g, p.Petal.b);
      TRgb tip = Mix(p.Petal, {1, 1, 1}, 0.25);
      cairo_pattern_add_color_stop_rgb(shade, 1, tip.r, tip.g, tip.b);
      cairo_set_source(cr, shade);
      // Keeps the path so that the outline below can stroke the same blade.
      cairo_fill_preserve(cr);
      cairo_pattern_destroy(shade);
      cairo_set_line_width(cr, std::max(1.0, W * 0.0015));
      SetRgb(cr, p.Edge, 0.5);
      cairo_stroke(cr);
      cairo_restore(cr);
    }
  }
  // The heart: seeds on a golden-angle spiral.
  const double heart = radius * 0.28;
  cairo_arc(cr, cx, cy, heart, 0, 2 * kPi);
  SetRgb(cr, Mix(p.Heart, {0, 0, 0}, 0.3));
  cairo_fill(cr);
  const int seeds = 220;
  for (int i = 0; i < seeds; ++i) {
    // The square root gives each seed the same area, so the spacing stays even: a quarter of the
    // seeds lie within half the radius. The angle is the golden angle in radians, about 137.5
    // degrees.
    double r = heart * 0.95 * std::sqrt((i + 0.5) / seeds), a = i * 2.39996323;
    cairo_arc(cr, cx + r * std::cos(a), cy + r * std::sin(a), heart * 0.045, 0, 2 * kPi);
    SetRgb(cr, Mix(p.Heart, {1, 1, 0.8}, 0.5 * (1 - r / heart)));
    cairo_fill(cr);
  }
  return std::string(p.Name);
}

// A soft darkening towards the corners, as a lens gives.
void Vignette(cairo_t* cr, int W, int H) {
  // Half the diagonal, so the gradient reaches its full 35% black exactly in the corners. At 1500
  // x 1000 that is 901 pixels, and the darkening starts 496 pixels from the centre.
  const double r = std::hypot(W, H) / 2;
  cairo_pattern_t* v = cairo_pattern_create_radial(W / 2.0, H / 2.0, r * 0.55, W / 2.0, H / 2.0, r);
  cairo_pattern_add_color_stop_rgba(v, 0, 0, 0, 0, 0);
  cairo_pattern_add_color_stop_rgba(v, 1, 0, 0, 0, 0.35);
  cairo_set_source(cr, v);
  cairo_paint(cr);
  cairo_pattern_destroy(v);
}

// Copies a cairo RGB surface into a 24-bit image of the imaging library, adding noise of about
// Grain levels to every channel when Grain is positive (R draws it).
void ToBitmap(cairo_surface_t* S, TIEBitmap* B, int Grain = 0, TRandom* R = nullptr) {
  // Cairo must finish pending drawing before the pixel memory is read directly.
  cairo_surface_flush(S);
  const int w = cairo_image_surface_get_width(S), h = cairo_image_surface_get_height(S);
  const int stride = cairo_image_surface_get_stride(S);
  const unsigned char* data = cairo_image_surface_get_data(S);
  B->Allocate(w, h, ie24RGB);
  // The sum of four bytes less their mean is nearly normal (standard deviation 147.8 levels);
  // scaled by Grain / 148 in 1/256 steps.
  const int scale = Grain > 0 && R ? Grain * 256 / 148 : 0;
  // Each call with noise takes one draw and uses its low 32 bits; without noise it takes none. For
  // Grain 8 the scale is 13, so a sum of 200 adds 10 levels. The clamp matters because 250 + 10
  // would otherwise wrap round to 4.
  auto noisy = [scale, R](uint32_t V) {
    if (scale == 0) return static_cast<uint8_t>(V);
    const uint64_t n = R->Next();
    const int sum = static_cast<int>((n & 0xFF) + ((n >> 8) & 0xFF) + ((n >> 16) & 0xFF) + ((n >> 24) & 0xFF)) - 510;
    return static_cast<uint8_t>(std::clamp(static_cast<int>(V) + sum * scale / 256, 0, 255));
  };
  for (int y = 0; y < h; ++y) {
    // Rows are found by the stride, which may be larger than the pixels need. A cairo RGB24 pixel
    // is a native 32-bit value with red in bits 16 to 23 and blue lowest, so the shifts hold for
    // either byte order.
    const uint32_t* src = reinterpret_cast<const uint32_t*>(data + y * stride);
    auto* dst = static_cast<TIERGBPixel*>(B->GetScanline(y));
    for (int x = 0; x < w; ++x) {
      dst[x].b = noisy(src[x] & 0xFF);
      dst[x].g = noisy((src[x] >> 8) & 0xFF);
      dst[x].r = noisy((src[x] >> 16) & 0xFF);
    }
  }
}

}  // namespace

bool MakeShootPhoto(const std::string& Folder, int Number, int LongSide, int Grain) {
  // Everything random in the scene comes from this generator, seeded by Number alone.
  TRandom rng(static_cast<uint64_t>(Number) * 7919 + 17);
  // Photos 3, 6, 9 and so on are upright flowers, the others wide landscapes. A LongSide of 3000
  // gives 2000 on the short side.
  const bool tall = Number % 3 == 0;
  const int w = tall ? LongSide * 2 / 3 : LongSide, h = tall ? LongSide : LongSide * 2 / 3;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  const std::string scene = tall ? DrawFlower(cr, w, h, rng) : DrawLandscape(cr, w, h, rng);
  Vignette(cr, w, h);
  cairo_destroy(cr);

  TImageryIO io(nullptr);
  // Grain has its own generator, so the same Number shows the same scene with or without noise.
  TRandom grain(static_cast<uint64_t>(Number) * 104729 + 3);
  ToBitmap(s, io.IEBitmap(), Grain, &grain);
  // The camera's thumbnail: the photo at 160 pixels on its long side.
  const int tw = tall ? 107 : 160, th = tall ? 160 : 107;
  cairo_surface_t* thumb = cairo_image_surface_create(CAIRO_FORMAT_RGB24, tw, th);
  cairo_t* tc = cairo_create(thumb);
  cairo_scale(tc, static_cast<double>(tw) / w, static_cast<double>(th) / h);
  cairo_set_source_surface(tc, s, 0, 0);
  // The filter belongs to the current source pattern, so it has to be set after the source
  // surface.
  cairo_pattern_set_filter(cairo_get_source(tc), CAIRO_FILTER_GOOD);
  cairo_paint(tc);
  cairo_destroy(tc);
  cairo_surface_destroy(s);

  TIOParamsVals* p = io.Params;
  p->EXIF_HasEXIFData = true;
  p->EXIF_Make = "Orvanta";
  p->EXIF_Model = "Sample Camera";
  p->EXIF_Software = "mkshoot";
  p->EXIF_Artist = "Studio sample";
  p->EXIF_ImageDescription = scene;
  // In EXIF, 1 means that the rows are stored upright; tall photos are really drawn tall and need
  // no turning by a viewer.
  p->SetEXIF_Orientation(1);
  p->SetEXIF_XResolution(300);
  p->SetEXIF_YResolution(300);
  // The EXIF code for inches, so the resolution above reads as 300 dots per inch.
  p->EXIF_ResolutionUnit = 2;
  char when[32];
  // The time follows from the number: photo 45 gets 9 + 2 = 11 hours, 315 % 60 = 15 minutes and
  // 585 % 60 = 45 seconds, so "11:15:45".
  std::snprintf(when, sizeof when, "2024:05:18 %02d:%02d:%02d", 9 + Number / 20, (Number * 7) % 60,
                (Number * 13) % 60);
  p->EXIF_DateTime = p->EXIF_DateTimeOriginal = p->EXIF_DateTimeDigitized = when;
  p->EXIF_ExifVersion = "0230";
  const double exposures[] = {1.0 / 60, 1.0 / 125, 1.0 / 250, 1.0 / 500};
  p->EXIF_ExposureTime = exposures[Number % 4];
  p->EXIF_FNumber = tall ? 2.8 : 8.0;
  p->EXIF_ISOSpeedRatings[0] = tall ? 200 : 100;
  p->EXIF_FocalLength = tall ? 85 : 35;
  p->EXIF_Flash = 16;
  // Called without grain, so the thumbnail stays free of added noise even when the photo has it.
  ToBitmap(thumb, p->EnsureEXIFBitmap());
  cairo_surface_destroy(thumb);
  p->JPEG_Quality = Grain > 0 ? 92 : 88;

  char name[32];
  std::snprintf(name, sizeof name, "IMG_%04d.JPG", Number);
  // Written as the program replaces a file: a photo appears only whole under its name.
  TFileReplacement file(Folder + name);
  if (!file.Begin()) return false;
  io.SaveToFileJpeg(file.TempName());
  // The save reports failure through Aborting, so it is read after saving. When it is set, Commit
  // is skipped and the temporary file is not put in place.
  return !io.Aborting.load() && file.Commit();
}

