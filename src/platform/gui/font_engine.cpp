/*
 * Turns a font request into a shared face, and a face into text measurements and outlines.
 * IEFontSpecOf builds the request from a canvas font; IEOpenFontFace answers it from a bounded
 * cache or has FindFace ask fontconfig for candidates and FreeType to open one; the face's Walk
 * then steps through a text glyph by glyph for Advance, AppendOutline and InkBox. Opening,
 * measuring and releasing a face take one non-recursive lock in Engine(), so code holding it must
 * not let the last reference to a face go. FreeType's fixed-point numbers with y up become pixels
 * with y down on the way.
 */
#include "platform/gui/font_engine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/gui/graphics.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/unicode.h"

namespace {

// One lock over FreeType and fontconfig: neither the library object nor a face may be used by two
// threads at once. The library lives as long as the process (faces handed out may outlive any
// static object).
struct TFontEngine {
  std::mutex Lock;
  FT_Library Library = nullptr;
  // A configuration of our own: the toolkit holds the process's default one, and giving that back
  // (FcFini) while the toolkit still has faces from it breaks the toolkit's own teardown.
  FcConfig* Config = nullptr;
  // Faces by request, a bounded number kept.
  std::map<std::tuple<std::string, int64_t, bool, bool, bool>, std::shared_ptr<const TIEFontFace>> Faces;
};

// Made on the first call and never deleted, so a face released during static destruction still
// finds its lock.
TFontEngine& Engine() {
  static TFontEngine* e = new TFontEngine;
  return *e;
}

// A new request that finds this many faces kept empties the whole cache; faces that callers still
// hold live on through their shared pointers.
constexpr size_t kKeptFaces = 32;
constexpr size_t kKeptGlyphs = 4096;

// Words the request for the error message: families A and B in bold give "A", "B" bold.
std::string Describe(const TIEFontSpec& Spec) {
  std::string s;
  for (const std::string& f : Spec.Families)
    s += (s.empty() ? "\"" : ", \"") + f + "\"";
  if (s.empty()) s = "the default family";
  if (Spec.Bold) s += " bold";
  if (Spec.Italic) s += " italic";
  return s;
}

} // namespace

// ---- A face ----

struct TIEFontFace::TImpl {
  // Held in pixels relative to its own origin, so one entry serves the glyph at whatever place in
  // a text it appears.
  struct TGlyph {
    double Advance = 0;
    TIEOutline Outline; // origin at (0, 0)
    TIEInkBox Ink;
  };
  FT_Face Face = nullptr;
  double Scale = 1; // pixels per font unit
  // Set when fontconfig asks for a synthetic bold; Glyph then thickens the outlines itself.
  bool Embolden = false;
  double Shear[4] = {1, 0, 0, 1}; // xx, xy, yx, yy of fontconfig's matrix (font space, y up)
  TIEFaceMetrics Metrics;
  std::unordered_map<FT_UInt, TGlyph> Glyphs;

  // Under the engine's lock (the face's end takes it).
  ~TImpl() {
    if (Face) FT_Done_Face(Face);
  }

  // Under the engine's lock.
  const TGlyph& Glyph(char32_t Ch) {
    // Characters the face lacks map to index 0, so they share one cache entry and the face's own
    // missing-glyph shape.
    const FT_UInt index = FT_Get_Char_Index(Face, FT_ULong(Ch));
    auto it = Glyphs.find(index);
    if (it != Glyphs.end()) return it->second;
    // Clearing ends earlier references into the map. Walk is done with one glyph before it asks
    // for the next, and a caller of Glyph must keep to that.
    if (Glyphs.size() >= kKeptGlyphs) Glyphs.clear();
    TGlyph g;
    // Without hinting the outline keeps its true shape at fractional sizes. A glyph that fails to
    // load is cached too, empty and with advance 0.
    if (FT_Load_Glyph(Face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
      FT_GlyphSlot slot = Face->glyph;
      // The unhinted advance comes in 16.16 fixed point: 491520 is 7.5 pixels.
      g.Advance = double(slot->linearHoriAdvance) / 65536.0;
      if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
        FT_Outline& o = slot->outline;
        if (Embolden) {
          // One 24th of the ascent, in 26.6 units: an ascent of 12 pixels gives 32, half a pixel,
          // and the advance grows by the same half pixel so thickened glyphs do not crowd each
          // other.
          const FT_Pos strength = FT_Pos(std::lround(Metrics.Ascent * 64 / 24));
          FT_Outline_EmboldenXY(&o, strength, strength);
          g.Advance += double(strength) / 64;
        }
        // Runs after the emboldening and before the box is taken, so the ink box covers the final
        // shape. The identity matrix is skipped.
        if (Shear[0] != 1 || Shear[1] != 0 || Shear[2] != 0 || Shear[3] != 1) {
          const FT_Matrix m{FT_Fixed(Shear[0] * 65536), FT_Fixed(Shear[1] * 65536), FT_Fixed(Shear[2] * 65536),
                            FT_Fixed(Shear[3] * 65536)};
          FT_Outline_Transform(&o, &m);
        }
        FT_BBox box;
        // Negating y swaps the edges: the highest point, yMax, becomes Top. A yMax of 640 gives
        // Top -10, ten pixels above the baseline.
        if (FT_Outline_Get_BBox(&o, &box) == 0)
          g.Ink = TIEInkBox{box.xMin / 64.0, -box.yMax / 64.0, box.xMax / 64.0, -box.yMin / 64.0};
        Decompose(o, g.Outline);
      }
    }
    return Glyphs.emplace(index, std::move(g)).first->second;
  }

  // Rewrites a FreeType outline as verbs and points, dividing by 64 and flipping y. Each callback
  // returns 0, since another value would stop the walk.
  static void Decompose(const FT_Outline& o, TIEOutline& out) {
    struct TSink {
      TIEOutline* Out;
      bool Open = false;
      void Point(const FT_Vector* v) {
        Out->Points.push_back(double(v->x) / 64);
        Out->Points.push_back(-double(v->y) / 64);
      }
    } sink{&out};
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) {
      auto* s = static_cast<TSink*>(user);
      // FreeType reports no end of a contour, so the start of the next one closes the one before;
      // the last is closed after the walk.
      if (s->Open) s->Out->Verbs.push_back(TIEOutlineVerb::Close);
      s->Out->Verbs.push_back(TIEOutlineVerb::Move);
      s->Point(to);
      s->Open = true;
      return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
      auto* s = static_cast<TSink*>(user);
      s->Out->Verbs.push_back(TIEOutlineVerb::Line);
      s->Point(to);
      return 0;
    };
    funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
      auto* s = static_cast<TSink*>(user);
      s->Out->Verbs.push_back(TIEOutlineVerb::Quad);
      s->Point(c);
      s->Point(to);
      return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
      auto* s = static_cast<TSink*>(user);
      s->Out->Verbs.push_back(TIEOutlineVerb::Cubic);
      s->Point(c1);
      s->Point(c2);
      s->Point(to);
      return 0;
    };
    FT_Outline_Decompose(const_cast<FT_Outline*>(&o), &funcs, &sink);
    if (sink.Open) out.Verbs.push_back(TIEOutlineVerb::Close);
  }

  // The pen advance from glyph a to glyph b beyond a's own advance.
  double Kerning(char32_t a, char32_t b) const {
    // Reads the face's kerning table through FreeType; a face without one, or a failed lookup,
    // adds nothing.
    if (!FT_HAS_KERNING(Face)) return 0;
    FT_Vector k{0, 0};
    if (FT_Get_Kerning(Face, FT_Get_Char_Index(Face, FT_ULong(a)), FT_Get_Char_Index(Face, FT_ULong(b)),
                       FT_KERNING_UNFITTED, &k) != 0)
      return 0;
    return double(k.x) / 64;
  }

  // Calls Each(glyph, x) for the glyphs of Text from pen position 0; returns the advance.
  template <class F>
  double Walk(std::u32string_view Text, F&& Each) {
    // The shared loop behind measuring, outlining and the ink box, so all three place glyphs
    // alike. It fills the glyph cache and therefore needs the engine's lock.
    double x = 0;
    char32_t prev = 0;
    for (const char32_t ch : Text) {
      // Control characters leave prev alone, so the glyphs on either side of one are still kerned
      // as a pair. They include U+0000, which leaves prev == 0 free to mean that no glyph came
      // before.
      if (ch < 0x20 || ch == 0x7F) continue;
      if (prev) x += Kerning(prev, ch);
      const TGlyph& g = Glyph(ch);
      Each(g, x);
      x += g.Advance;
      prev = ch;
    }
    return x;
  }
};

TIEFontFace::TIEFontFace(std::unique_ptr<TImpl> Impl) : fImpl(std::move(Impl)) {}
TIEFontFace::~TIEFontFace() {
  std::lock_guard<std::mutex> lock(Engine().Lock);
  // Released here by hand, while the lock is held; left to the member's own destructor,
  // FT_Done_Face would run after the unlock.
  fImpl.reset();
}

const TIEFaceMetrics& TIEFontFace::Metrics() const {
  // Needs no lock: FindFace fills the metrics before the face is shared, and nothing changes them
  // later.
  return fImpl->Metrics;
}

double TIEFontFace::Advance(std::u32string_view Text) const {
  std::lock_guard<std::mutex> lock(Engine().Lock);
  return fImpl->Walk(Text, [](const TImpl::TGlyph&, double) {});
}

void TIEFontFace::AppendOutline(std::u32string_view Text, double X, double Y, TIEOutline& Out) const {
  std::lock_guard<std::mutex> lock(Engine().Lock);
  fImpl->Walk(Text, [&](const TImpl::TGlyph& g, double at) {
    // Out may already hold other outlines, so the shift starts at the first point added here. With
    // X 100, a glyph at pen position 7.5 moves right by 107.5.
    const size_t first = Out.Points.size();
    Out.Verbs.insert(Out.Verbs.end(), g.Outline.Verbs.begin(), g.Outline.Verbs.end());
    Out.Points.insert(Out.Points.end(), g.Outline.Points.begin(), g.Outline.Points.end());
    for (size_t i = first; i + 1 < Out.Points.size(); i += 2) {
      Out.Points[i] += X + at;
      Out.Points[i + 1] += Y;
    }
  });
}

TIEInkBox TIEFontFace::InkBox(std::u32string_view Text) const {
  std::lock_guard<std::mutex> lock(Engine().Lock);
  TIEInkBox box;
  fImpl->Walk(Text, [&](const TImpl::TGlyph& g, double at) {
    // A space has no ink, and its zero box must not stretch the union towards the origin.
    if (g.Ink.Empty()) return;
    const TIEInkBox b{g.Ink.Left + at, g.Ink.Top, g.Ink.Right + at, g.Ink.Bottom};
    box = box.Empty() ? b
                      : TIEInkBox{std::min(box.Left, b.Left), std::min(box.Top, b.Top), std::max(box.Right, b.Right),
                                  std::max(box.Bottom, b.Bottom)};
  });
  return box;
}

// ---- Finding a face ----

namespace {

// Under the engine's lock: the first scalable face fontconfig offers for Spec, at its size.
std::unique_ptr<TIEFontFace::TImpl> FindFace(TFontEngine& e, const TIEFontSpec& Spec, double Px) {
  if (!e.Config) {
    e.Config = FcInitLoadConfigAndFonts();
    if (!e.Config) throw EIEException("The font configuration could not be read");
    // The configuration is given back at exit: fontconfig keeps parts of it as offsets, which a
    // leak checker cannot follow.
    static const bool once = [] {
      std::atexit([] {
        TFontEngine& e = Engine();
        std::lock_guard<std::mutex> lock(e.Lock);
        if (e.Config) FcConfigDestroy(e.Config);
        e.Config = nullptr;
      });
      return true;
    }();
    (void)once;
  }
  if (!e.Library && FT_Init_FreeType(&e.Library) != 0) {
    // Left null so that the next request tries again.
    e.Library = nullptr;
    throw EIEException("The font engine could not be started");
  }
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) throw EIEException("Out of memory looking for a font");
  // The order of adding is the order of preference.
  for (const std::string& f : Spec.Families)
    if (!f.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(f.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, Spec.Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, Spec.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (Spec.FixedPitch) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  FcPatternAddDouble(pattern, FC_PIXEL_SIZE, Px);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Both substitutions must come before the sort: the first applies the configuration's rules and
  // aliases, the second fills in what the pattern still leaves open.
  FcConfigSubstitute(e.Config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* set = FcFontSort(e.Config, pattern, FcFalse, nullptr, &result);
  std::unique_ptr<TIEFontFace::TImpl> found;
  // Candidates come best match first; one that cannot be opened, scaled or sized is passed over
  // for the next.
  for (int i = 0; set && i < set->nfont && !found; ++i) {
    // Merges the request into the candidate, which is where the synthetic bold and the matrix read
    // below come from.
    FcPattern* font = FcFontRenderPrepare(e.Config, pattern, set->fonts[i]);
    if (!font) continue;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch && file) {
      FcPatternGetInteger(font, FC_INDEX, 0, &index);
      FT_Face face = nullptr;
      if (FT_New_Face(e.Library, reinterpret_cast<const char*>(file), index, &face) == 0) {
        // At 72 dpi a point is a pixel, so the size passed is the em in 64ths of a pixel: 12.5
        // becomes 800.
        if (FT_IS_SCALABLE(face) && face->units_per_EM > 0 &&
            FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(Px * 64)), 72, 72) == 0) {
          auto impl = std::make_unique<TIEFontFace::TImpl>();
          impl->Face = face;
          impl->Scale = Px / face->units_per_EM;
          FcBool embolden = FcFalse;
          FcPatternGetBool(font, FC_EMBOLDEN, 0, &embolden);
          impl->Embolden = embolden == FcTrue;
          FcMatrix* m = nullptr;
          if (FcPatternGetMatrix(font, FC_MATRIX, 0, &m) == FcResultMatch && m) {
            impl->Shear[0] = m->xx;
            impl->Shear[1] = m->xy;
            impl->Shear[2] = m->yx;
            impl->Shear[3] = m->yy;
          }
          TIEFaceMetrics& mt = impl->Metrics;
          // The face's design metrics scaled, not rounded to whole pixels (as the toolkit has them).
          mt.Ascent = face->ascender * impl->Scale;
          // FreeType gives the descender and the underline position as negative below the
          // baseline; both are turned positive. At 16 pixels and 2048 units per em, a descender of
          // -512 gives 4.
          mt.Descent = -face->descender * impl->Scale;
          mt.LineSpacing = std::max(face->height * impl->Scale, mt.Ascent + mt.Descent);
          mt.UnderlinePosition = std::max(1.0, -face->underline_position * impl->Scale);
          mt.UnderlineThickness = std::max(1.0, face->underline_thickness * impl->Scale);
          FcChar8* family = nullptr;
          if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch && family)
            mt.Family = reinterpret_cast<const char*>(family);
          // Copied, as file and family point into the pattern destroyed below.
          mt.File = reinterpret_cast<const char*>(file);
          found = std::move(impl);
        } else {
          FT_Done_Face(face);
        }
      }
    }
    FcPatternDestroy(font);
  }
  if (set) FcFontSetDestroy(set);
  FcPatternDestroy(pattern);
  return found;
}

} // namespace

std::shared_ptr<const TIEFontFace> IEOpenFontFace(const TIEFontSpec& Spec) {
  // A NaN would pass through the clamp and have no meaningful key.
  if (!std::isfinite(Spec.PixelSize)) throw EIEException("Invalid font size");
  // Sizes are kept in 64ths of a pixel, as FreeType takes them.
  const double px = std::clamp(Spec.PixelSize, 1.0, 16384.0);
  // The face is opened at this rounded size too, so sizes sharing a key share a true size: 12.3
  // becomes 787, or 12.296875 pixels.
  const int64_t size64 = std::llround(px * 64);
  std::string families;
  for (const std::string& f : Spec.Families)
    families += f + '\n';
  // Underline and strike-out stay out of the key, as they do not change the face.
  auto key = std::make_tuple(families, size64, Spec.Bold, Spec.Italic, Spec.FixedPitch);
  TFontEngine& e = Engine();
  std::shared_ptr<const TIEFontFace> face;
  decltype(e.Faces) dropped; // released after the lock: a face's end takes it too
  {
    std::lock_guard<std::mutex> lock(e.Lock);
    auto it = e.Faces.find(key);
    if (it != e.Faces.end()) return it->second;
    std::unique_ptr<TIEFontFace::TImpl> impl = FindFace(e, Spec, double(size64) / 64);
    if (!impl) throw EIEException("No font could be found for " + Describe(Spec) + ": no usable font is installed");
    face = std::make_shared<const TIEFontFace>(std::move(impl));
    // Comes after the face was found, so a failed request costs the cache nothing.
    if (e.Faces.size() >= kKeptFaces) dropped.swap(e.Faces);
    e.Faces.emplace(std::move(key), face);
  }
  return face;
}

// Dpi matters for a zero height alone; other heights are already in pixels.
TIEFontSpec IEFontSpecOf(const TFont& Font, int32_t Dpi) {
  TIEFontSpec spec;
  spec.Families = {Font.Name().empty() ? std::string(IEDefaultFontName) : Font.Name()};
  if (spec.Families[0] != IEDefaultFontName) spec.Families.push_back(IEDefaultFontName);
  spec.Bold = Font.Style().Contains(fsBold);
  spec.Italic = Font.Style().Contains(fsItalic);
  spec.Underline = Font.Style().Contains(fsUnderline);
  spec.StrikeOut = Font.Style().Contains(fsStrikeOut);
  spec.FixedPitch = Font.Pitch() == fpFixed;
  const int32_t h = Font.Height();
  if (h < 0) {
    // Widened before the sign changes, so the lowest int32_t does not overflow.
    spec.PixelSize = -double(h);
  } else if (h == 0) {
    // At 96 dpi this is 10.67, rounded to 11.
    spec.PixelSize = std::lround(8.0 * std::max(1, Dpi) / 72); // the default size: 8 points
  } else {
    // A cell height: the em scaled so that ascent + descent come out at the height.
    spec.PixelSize = h;
    // Opens the face once with the em at h to learn its cell. For h 20 and a measured cell of 23,
    // the em becomes 400 / 23, rounded to 17.
    const TIEFaceMetrics& m = IEOpenFontFace(spec)->Metrics();
    const double cell = std::round(m.Ascent + m.Descent);
    if (cell > 0) spec.PixelSize = std::max(1.0, double(std::lround(double(h) * h / cell)));
  }
  return spec;
}

std::u32string IEUtf8ToUtf32(const std::string& Text) {
  std::u32string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    bool ok = true;
    // IENextUtf8 moves i on, as the loop has no step of its own; ok goes unread because a bad byte
    // already yields its replacement character.
    out.push_back(IENextUtf8(Text, i, ok));
  }
  return out;
}
