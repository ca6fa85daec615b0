#pragma once
// TIEColorCurve: four tone curves (composite RGB, red, green, blue), each a list of 2..32 control
// points sorted by distinct x through which a natural cubic spline runs, sampled into a 256-entry
// table. ApplyCurve maps a 24-bit image through the channel's table, then the composite one.
//
// The curve text ("x,y,x,y|x,y,...", one group per channel) is what effect descriptions store;
// the curve files are the 16-bit big-endian curves format of version 4. Readers refuse more than
// four groups, more than 32 points or fewer than 2 ("Unsupported curve format" for text,
// "Unsupported file format" for files) and change nothing then; unsorted points are sorted and a
// repeated x keeps its last output, so the spline never divides by zero.
//
// It is also a neutral control, hosted like the views; its painting and mouse editing are the
// curve editor's (view/color_curve_editor.h), which builds on the members below.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/defs.h"
#include "platform/gui/control.h"
#include "platform/rtl/types.h"

class TIEBitmap;

enum TIEErrorAction : int { ieeaSilent = 0, ieeaBeep = 1, ieeaVerbose = 2 };

class TIEColorCurve : public TCustomControl {
public:
  static constexpr int32_t MaxPoints = 32;

  TIEColorCurve();
  ~TIEColorCurve() override;

  // The channel shown and edited by AddCurvePoint and DeleteCurvePoint.
  TIECurveChannel Channel() const { return fChannel; }
  void SetChannel(TIECurveChannel Value);
  TIEErrorAction ErrorAction() const { return fErrorAction; }
  void SetErrorAction(TIEErrorAction Value) { fErrorAction = Value; }

  // Point Idx of a channel (an index outside the points gives (0, 0)).
  TPoint GetCurvePoint(TIECurveChannel Channel, int32_t Idx) const;
  int32_t GetCurvePointCount(TIECurveChannel Channel) const;
  // Adds pt (x and y clamped to 0..255) to the current channel, or replaces the output of the
  // point at the same x; returns its index. A channel of 32 points refuses any addition through
  // ErrorAction and returns -1.
  int32_t AddCurvePoint(TPoint pt);
  // Deletes a point of the current channel; the first and last are refused through ErrorAction.
  void DeleteCurvePoint(int32_t idx);
  void ResetChannelCurve(TIECurveChannel Channel);
  void ResetAllCurves();

  // Group k of the text sets channel k; channels without a group keep their curves.
  void ReadCurveFromStr(const std::string& s);
  std::string WriteCurveToStr() const;
  // The curves file: the whole file is read; a version other than 4, a curve of more than 32 or
  // fewer than 2 points, or a file cut short raises EIEException "Unsupported file format".
  void LoadCurveFromFile(const std::string& ACVFilename);
  // Writes version 4, five curves (the four channels and an identity one); an empty name does
  // nothing. Saved through a temporary file.
  void SaveCurveToFile(const std::string& ACVFilename) const;

  // The image the control shows and measures (a 24-bit copy); Clear drops it.
  void AssignSource(TIEBitmap* Source);
  void Clear();
  // Maps every pixel of an ie24RGB bitmap through the tables; an empty bitmap first receives the
  // source image. Other pixel formats are left unchanged.
  void ApplyCurve(TIEBitmap* Bitmap);

  bool CurveChanged() const { return fChanged; }
  void SetCurveChanged(bool Value) { fChanged = Value; }
  // False exactly when every channel is two points with outputs 0 and 255.
  bool CurveSpecified() const;

  // The lookup table of a channel: output for each input.
  const std::array<uint8_t, 256>& Lut(TIECurveChannel Channel) const { return fLut[Channel]; }
  // Histograms of the source: 0 the mean of r, g, b, then red, green, blue; computed on demand.
  int32_t Histogram(int32_t Index, int32_t Bin);
  int32_t HistogramMax(int32_t Index);

  std::function<void(TObject* Sender)> OnChange;

protected:
  // The editor's selected point of the current channel, -1 for none.
  int32_t SelectedPoint() const { return fSelectedPoint; }
  void SetSelectedPoint(int32_t Value) { fSelectedPoint = Value; }
  // Stores point idx of the current channel as it is (the caller keeps the x order) and
  // recomputes the channel's table; no change notification.
  void MoveCurvePoint(int32_t idx, TPoint pt);
  // CurveChanged := True and OnChange.
  void DoChange();
  // The 24-bit copy of the source (empty without one).
  TIEBitmap* SourceBitmap() const { return fBitmap.get(); }

private:
  struct TCurve {
    std::vector<TPoint> Points; // sorted by distinct x, 2..32 of them
  };
  void InitChannel(int32_t c);
  void ComputeSpline(int32_t c);
  float SplineValue(int32_t c, int32_t Segment, float v) const;
  void ComputeTable(int32_t c, bool FillEndWith255);
  void SetCurve(int32_t c, std::vector<TPoint> Points, bool FillEndWith255);
  void ShowError(const std::string& Text) const;
  void ComputeHistograms();

  TIECurveChannel fChannel = ieccRGB;
  TIEErrorAction fErrorAction = ieeaSilent;
  std::array<TCurve, 4> fCurves;
  std::array<std::array<float, MaxPoints>, 4> fPointP{};
  std::array<std::array<float, MaxPoints>, 4> fPointU{};
  std::array<std::array<uint8_t, 256>, 4> fLut{};
  std::array<std::array<int32_t, 256>, 4> fHistograms{};
  std::array<int32_t, 4> fHistogramsMax{};
  bool fHistogramValid = false;
  bool fChanged = false;
  int32_t fSelectedPoint = -1;
  std::unique_ptr<TIEBitmap> fBitmap;
};

// Sorts points by x and keeps the last output of a repeated x.
std::vector<TPoint> IESortCurvePoints(std::vector<TPoint> Points);
