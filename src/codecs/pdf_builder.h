#pragma once
// TIEPDFBuilder: our PDF 1.4 writer. A builder holds one document: it is created, receives its
// pages (images, text, vector paths), is saved once with SaveToStream or SaveToFile and is then
// destroyed. Object numbers are fixed by the order of creation: 1 the catalog, 2 the resource
// dictionary all pages share, 3 the information dictionary; each page adds its content stream and
// then its page dictionary, each image its (soft mask and) image stream; the page tree is the last
// object. Image data moves to a temporary file as soon as it is encoded, so a document of many
// pages holds one image in memory at a time.
//
// Coordinates given to the drawing operations are points (1/72 inch) from the page's top-left
// corner, Y growing downwards; the builder flips them with the current page's height.
// Errors of the output, the temporary files and the encoders propagate as exceptions.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/pdf_objects.h"
#include "core/defs.h"
#include "core/progress.h"
#include "core/settings_types.h"
#include "io/io_params.h"
#include "platform/gui/colors.h"

class TFont;
class TIEBitmap;
class TIEPDFBuilder;

enum TIEPDFRenderingMode : int { vivezFillText = 0, vivezStrokeText = 1, vivezFillStroke = 2 };
enum TIEPDFEndingCap : int { vivezButtCaps = 0, vivezRoundCaps = 1, vivezProjectingSqCaps = 2 };

// One entry of the layer list of AddPageWithLayers: what a layer kind offers the builder.
class TIEPDFPageLayer {
public:
  virtual ~TIEPDFPageLayer() = default;
  virtual bool Visible() const = 0;
  virtual bool IsMask() const = 0;
  // The layer's size in pixels (layer 0 gives the page its size when no paper is set).
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // Draws the layer on the builder's current page; false when it drew nothing.
  virtual bool AddToPDF(TIEPDFBuilder* Builder) = 0;
};

class TIEPDFBuilder {
public:
  TIEPDFBuilder();
  ~TIEPDFBuilder();
  TIEPDFBuilder(const TIEPDFBuilder&) = delete;
  TIEPDFBuilder& operator=(const TIEPDFBuilder&) = delete;

  // ---- The document ----
  // Writes the whole document at the stream's position. A CreationDateTime of 0 is the current
  // local time. A builder is saved once: a second save raises EIEException.
  void SaveToStream(TStream* fs, const std::string& PDF_Title, const std::string& PDF_Author,
                    const std::string& PDF_Subject, const std::string& PDF_Keywords, const std::string& PDF_Creator,
                    const std::string& PDF_Producer, TDateTime CreationDateTime);
  void SaveToFile(const std::string& FileName, const std::string& PDF_Title, const std::string& PDF_Author,
                  const std::string& PDF_Subject, const std::string& PDF_Keywords, const std::string& PDF_Creator,
                  const std::string& PDF_Producer, TDateTime CreationDateTime);
  int32_t PageCount() const { return int32_t(pages.size()); }
  int32_t CurrentPageIndex() const { return fPageIndex; }
  void SetCurrentPageIndex(int32_t Value) { fPageIndex = Value; }
  // Base-font names in the order they were first used; the position is the font number.
  const std::vector<std::string>& Fonts() const { return fonts; }

  // ---- Pages ----
  int32_t AddPage(int32_t PaperWidth, int32_t PaperHeight);
  int32_t AddPage(TIOPDFPaperSize Size, TIEPageLayout Layout);
  // A page for Bitmap (ie1g or ie24RGB) sized and placed by the PDF_ parameters of IOParams.
  int32_t AddPageWithImage(TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress);
  int32_t AddPageWithImage(TIEBitmap* Bitmap, TIOParams* IOParams);
  // A page on which every visible layer that is not a mask draws itself, in list order.
  int32_t AddPageWithLayers(const std::vector<TIEPDFPageLayer*>& LayersList, TIOParams* IOParams,
                            TProgressRec& Progress);
  int32_t AddPageWithLayers(const std::vector<TIEPDFPageLayer*>& LayersList, TIOParams* IOParams);

  // ---- Drawing on the current page ----
  // Bitmap must be ie1g or ie24RGB. Width or Height -1 keeps the aspect ratio, 0 the pixel size.
  // Records the bits per sample written (and a changed compression) in IOParams.
  void AddImage(double X, double Y, int32_t Width, int32_t Height, TIEBitmap* Bitmap, double Rotation,
                double Opacity, TIOParams* IOParams, TProgressRec& Progress);
  void AddImage(double X, double Y, int32_t Width, int32_t Height, TIEBitmap* Bitmap, double Rotation,
                double Opacity, TIOPDFCompression Compression);
  // Text whose line top is at Y. A FontName that is not one of the 14 base fonts uses font 0
  // (Helvetica is added as font 0 when no font exists yet).
  void AddText(double X, double Y, const std::string& Text, double FontSize, const std::string& FontName,
               double Rotation, TColor FillColor, double FillOpacity, TColor BorderColor, double BorderOpacity,
               TIEPDFRenderingMode RenderingMode, double LineWidth);
  // The base font of Font's family and style, filled in Font's colour.
  void AddText(double X, double Y, const std::string& Text, double FontSize, const TFont* Font, double Rotation,
               double Opacity);
  // Word-wrapped between Rect's left and right, from its top (text may run past its bottom).
  void AddText(const TRect& Rect, const std::string& Text, double FontSize, const TFont* Font, double Rotation,
               double Opacity);
  void AddLinePath(const std::vector<TDPoint>& Points, TColor LineColor, double LineWidth, double LineOpacity,
                   TIEPDFEndingCap EndingCap, bool Filled, TColor FillColor, double FillOpacity);
  void AddLinePath(const TPoint* Points, int32_t PointCount, TColor LineColor, double LineWidth, double LineOpacity,
                   TIEPDFEndingCap EndingCap, bool Filled, TColor FillColor, double FillOpacity);
  void AddEllipse(double X1, double Y1, double X2, double Y2, TColor LineColor, double LineWidth, double LineOpacity,
                  bool Filled, TColor FillColor, double FillOpacity);
  // False (nothing drawn) when the outline cannot be made, for example for a box without height.
  bool AddShape(double X1, double Y1, double X2, double Y2, TIEShape Shape, int32_t Angle, TColor LineColor,
                double LineWidth, double LineOpacity, bool Filled, TColor FillColor, double FillOpacity);

private:
  int32_t Register(TIEPDFObject* Obj);
  void AppendContent(const std::string& Text);
  double FlipY(double Y) const;
  double PageHeight() const;
  std::string FillState(double Opacity);
  std::string StrokeState(double Opacity);
  std::string UseState(bool Stroke, double Opacity);
  int32_t FontNumber(const std::string& FontName);
  void AddFontResource(const std::string& FontName);
  // The image stream of Bitmap (and its soft mask, number in SMaskIndex) with the data encoded.
  std::unique_ptr<TIEPDFStreamObject> BuildImage(TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress);
  int32_t BuildSoftMask(TIEBitmap* Bitmap);
  void FillInfo(const std::string& Title, const std::string& Author, const std::string& Subject,
                const std::string& Keywords, const std::string& Creator, const std::string& Producer,
                TDateTime CreationDateTime);
  void WriteTrailer(TStream* fs, int64_t XRefPos);

  std::vector<TIEPDFObject*> indirectObjects;
  std::vector<std::unique_ptr<TIEPDFDictionaryObject>> pages;
  std::vector<std::unique_ptr<TIEPDFStreamObject>> images;
  std::vector<std::unique_ptr<TIEPDFStreamObject>> contentStreams;
  std::unique_ptr<TIEPDFDictionaryObject> resources;
  std::unique_ptr<TIEPDFDictionaryObject> catalog;
  std::unique_ptr<TIEPDFDictionaryObject> info;
  std::vector<std::string> fonts;
  std::array<bool, 256> usedStrokeTransps{};
  std::array<bool, 256> usedFillTransps{};
  std::vector<TDPoint> pagesSizes;
  int32_t fPageIndex = -1;
  bool fSaved = false;
};

// Pixels at 110 dpi as points, rounded halves to even.
int32_t PDFPixelsToPoints(int32_t Value);
// The content operator that translates by (X, Y).
std::string IEPDFTranslate(double X, double Y);
// The content operator that turns by Degrees counter-clockwise; nothing for 0.
std::string IEPDFRotate(double Degrees);
