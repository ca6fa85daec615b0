#pragma once
// The pencil sketch of an ie24RGB image: colours are quantised to a few levels per channel; for
// every colour cell a texture of random strokes is drawn (direction from the cell's hue, density
// from its darkness) and every pixel shows the textures of the cells around its colour, darkened
// along edges. Strokes come from the process-wide random generator: the same seed gives the same
// picture.
#include <cstdint>
#include <vector>

#include "core/defs.h"
#include "core/progress.h"
#include "platform/rtl/object.h"

class TIEBitmap;

class TIEPencilSketch : public TObject {
public:
  TIEPencilSketch(TIEBitmap* Bitmap, bool grayScale, int32_t levelSteps, int32_t maxTextures, int32_t edgeBlurAmount,
                  double edgeAmount, double lineThickness, double darkeningFactor, double lineAlpha,
                  double lineDensity, double lightness, bool antialiasedLines, const TIEProgressEvent& OnProgress,
                  TObject* Sender);
  // Raises EIEException "Invalid steps value" when fewer than 2 levels remain, and refuses
  // textures that would not fit in the computer's memory, both before a pixel changes.
  void Run();

  TIEBitmap* m_bitmap;
  int32_t m_levelSteps, m_maxTextures, m_edgeBlurAmount;
  bool m_grayScale;
  double m_edgeAmount, m_lineThickness, m_darkeningFactor, m_lineAlpha, m_lineDensity, m_lightness;
  bool m_antialiasedLines;
  TIEProgressEvent m_onProgress;
  TObject* m_sender;
  double m_lineLength;

private:
  void DrawTexture(uint8_t* Tex, double BaseAngle, double Spread, double Density) const;
  void Plot(uint8_t* Tex, int64_t x, int64_t y, double Coverage) const;
  void ThickLine(uint8_t* Tex, int64_t x0, int64_t y0, int64_t x1, int64_t y1) const;
};

// Does nothing to a bitmap 1 pixel wide or high, or of another format than ie24RGB; otherwise runs
// TIEPencilSketch (its errors pass through, the image then unchanged). The alpha channel stays.
void _IEPencilSketch(TIEBitmap* Bitmap, bool GrayScale, int32_t LevelSteps, TObject* Sender,
                     const TIEProgressEvent& OnProgress, int32_t MaxTextures, int32_t EdgeBlurAmount,
                     double EdgeAmount, double LineThickness, double DarkeningFactor, double LineAlpha,
                     double LineDensity, double Lightness, bool AntialiasedLines);
