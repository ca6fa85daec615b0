// TIEPDFBuilder: image XObjects (each compression, soft masks) and the pages made of an image or
// of layers.
#include <cmath>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/ccitt.h"
#include "codecs/jpeg.h"
#include "codecs/lzw.h"
#include "codecs/pdf_builder.h"
#include "core/geometry.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "core/stream_io.h"
#include "core/string_helpers.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "processing/resample_bitmap.h"

namespace {

std::unique_ptr<TIEPDFNameObject> Name(const std::string& S) {
  return std::make_unique<TIEPDFNameObject>(S);
}

std::unique_ptr<TIEPDFIntegerObject> Int(int64_t V) {
  return std::make_unique<TIEPDFIntegerObject>(V);
}

const uint8_t* Row(TIEBitmap* B, int32_t y) {
  return static_cast<const uint8_t*>(B->GetScanLine(y));
}

// Stored BGR to RGB.
void RowToRGB(const uint8_t* Src, int32_t Width, uint8_t* Dst) {
  // Dst must hold Width * 3 bytes and must not be Src itself: the first write would replace the
  // blue byte that the third still has to read.
  for (int32_t x = 0; x < Width; ++x) {
    Dst[x * 3] = Src[x * 3 + 2];
    Dst[x * 3 + 1] = Src[x * 3 + 1];
    Dst[x * 3 + 2] = Src[x * 3];
  }
}

// AddContent copies the bytes into the object's own buffer, so the memory stream can go out of
// scope right after this call.
void AddMemory(TIEPDFStreamObject* S, TMemoryStream& M) {
  S->AddContent(M.Memory(), M.Size());
}

// One-bit rows, top to bottom, through Compression.
void EncodeBilevel(TIEPDFStreamObject* S, TIEBitmap* B, TIOPDFCompression Compression) {
  // Encodes a whole one-bit bitmap into S and adds the dictionary entries a reader needs to decode
  // it. BuildImage replaces JPEG before calling, because there is no JPEG case here and it would
  // end in the raw default branch.
  const int32_t w = B->Width(), h = B->Height();
  // Bytes per row, rounded up to whole bytes: a width of 9 gives (9 + 7) / 8 = 2. The cast comes
  // first so that adding 7 cannot overflow for a very wide image.
  const int64_t rowSize = (int64_t(w) + 7) / 8;
  TIEPDFDictionaryObject* d = S->Dict();
  switch (Compression) {
  case ioPDF_RLE: {
    const int64_t total = rowSize * h;
    // The encoder takes its length as a 32-bit integer, so a larger total has to be refused before
    // the cast below.
    if (total > INT32_MAX) throw EIEException("PDF: the image is too large for run-length coding");
    std::vector<uint8_t> packed(static_cast<size_t>(total));
    // Rows are copied one by one into a contiguous buffer, since the encoder takes a single block
    // and only the rowSize bytes of each scan line belong in the data.
    for (int32_t y = 0; y < h; ++y) std::memcpy(packed.data() + rowSize * y, Row(B, y), size_t(rowSize));
    // Sized by the encoder's bound: twice the input is too little for rows of one or two bytes.
    std::vector<uint8_t> out(size_t(IERunLengthEncodeBound(total)));
    const int32_t n = IERunLengthEncode(packed.data(), int32_t(total), out.data());
    S->AddContent(out.data(), n);
    auto filter = std::make_unique<TIEPDFArrayObject>();
    filter->Add(Name("RunLengthDecode"));
    d->Add("Filter", std::move(filter));
    break;
  }
  case ioPDF_G4FAX:
  case ioPDF_G3FAX2D: {
    const bool g4 = Compression == ioPDF_G4FAX;
    TMemoryStream m;
    // These variables carry the coder's state from row to row: the bits not yet filling a byte,
    // and the reference row for two-dimensional coding. They must live outside the loop, or the
    // rows would not join into one bit stream.
    uint8_t pendingByte = 0;
    int32_t pendingBits = 0;
    std::vector<uint8_t> ref;
    bool aborting = false;
    // The loop runs one step past the last row. That extra call passes a null row, which tells the
    // coder to finish and write its pending bits.
    for (int32_t y = 0; y <= h; ++y) {
      const uint8_t* r = y < h ? Row(B, y) : nullptr;
      if (g4)
        CCITTEncodeG4Row(r, w, &m, pendingByte, pendingBits, ref, aborting, 1);
      else
        CCITTEncodeG3Row2D(r, w, &m, pendingByte, pendingBits, ref, aborting, 1);
    }
    if (aborting) throw EIEException("PDF: the fax coding could not be written");
    AddMemory(S, m);
    d->Add("Filter", Name("CCITTFaxDecode"));
    auto parms = std::make_unique<TIEPDFDictionaryObject>();
    // K tells the reader which scheme was used: negative for pure two-dimensional Group 4,
    // positive for Group 3 with mixed one- and two-dimensional rows. It must stay in step with the
    // encoder chosen in the loop.
    parms->Add("K", Int(g4 ? -1 : 1));
    parms->Add("BlackIs1", std::make_unique<TIEPDFBooleanObject>(true));
    parms->Add("Columns", Int(w));
    // With EndOfBlock false the reader stops after this many rows instead of looking for an end
    // marker, so Rows must match the number of rows encoded.
    parms->Add("Rows", Int(h));
    parms->Add("EndOfLine", std::make_unique<TIEPDFBooleanObject>(false));
    parms->Add("Uncompressed", std::make_unique<TIEPDFBooleanObject>(true));
    parms->Add("EncodedByteAlign", std::make_unique<TIEPDFBooleanObject>(false));
    parms->Add("EndOfBlock", std::make_unique<TIEPDFBooleanObject>(false));
    d->Add("DecodeParms", std::move(parms));
    break;
  }
  case ioPDF_LZW: {
    TMemoryStream m;
    TIELZWEncodeStatePtr state;
    const int64_t len = BitmapRowLength(w, 1, 8);
    // One state serves all rows, so the image becomes a single LZW stream. The null call after the
    // loop ends it; without that call the last codes could be missing.
    for (int32_t y = 0; y < h; ++y) TIFFLZWEncode(Row(B, y), len, &m, state);
    TIFFLZWEncode(nullptr, 0, &m, state);
    AddMemory(S, m);
    d->Add("Filter", Name("LZWDecode"));
    break;
  }
  default:
    // Raw rows without a Filter entry. Only rowSize bytes are taken from each row, so padding at
    // the end of a scan line stays out of the data.
    for (int32_t y = 0; y < h; ++y) S->AddContent(Row(B, y), rowSize);
  }
  d->Add("ColorSpace", Name("DeviceGray"));
  d->Add("BitsPerComponent", Int(1));
}

// Whether the JPEG writer stores CMYK the Adobe way (255 = no ink): white must then decode to 0 ink.
bool JpegCMYKIsInverted() {
  uint8_t white[3] = {255, 255, 255}, cmyk[4] = {};
  GetGlobalSettings()->ConvertColorFunction()(white, iecmsBGR, cmyk, iecmsCMYK, 1, nullptr);
  // White needs no cyan, so a high first component means 255 stands for no ink, while a low one
  // means ordinary CMYK. The conversion function comes from the global settings, so the answer is
  // worked out on each call.
  return cmyk[0] > 127;
}

// Encodes a 24-bit bitmap into S by the compression in P. Only LZW and JPEG have their own case: a
// fax or run-length setting falls to the default branch and gives raw RGB.
void EncodeColor(TIEPDFStreamObject* S, TIEBitmap* B, TIOParams* P, TProgressRec& Progress) {
  const int32_t w = B->Width(), h = B->Height();
  TIEPDFDictionaryObject* d = S->Dict();
  std::vector<uint8_t> rgb(size_t(w) * 3);
  switch (P->PDF_Compression()) {
  case ioPDF_LZW: {
    TMemoryStream m;
    TIELZWEncodeStatePtr state;
    for (int32_t y = 0; y < h; ++y) {
      RowToRGB(Row(B, y), w, rgb.data());
      TIFFLZWEncode(rgb.data(), int64_t(rgb.size()), &m, state);
    }
    TIFFLZWEncode(nullptr, 0, &m, state);
    AddMemory(S, m);
    d->Add("Filter", Name("LZWDecode"));
    d->Add("ColorSpace", Name("DeviceRGB"));
    break;
  }
  case ioPDF_JPEG: {
    TMemoryStream m;
    TAbortFlagScope flag(Progress);
    // The JPEG writer gets the bitmap itself, not rows swapped by RowToRGB, and its finished file
    // becomes the stream content as it is.
    WriteJpegToStream(&m, B, P, Progress);
    // Checked before AddMemory, so that a partly written JPEG never reaches the document.
    if (*Progress.Aborting) throw EIEException("PDF: the JPEG data could not be written");
    AddMemory(S, m);
    d->Add("Filter", Name("DCTDecode"));
    // The colour space must agree with the number of components the JPEG writer stored, which
    // follows from this parameter and not from the bitmap's format.
    const TIOJPEGColorspace cs = P->JPEG_ColorSpace();
    if (cs == ioJPEG_GRAYLEV) {
      d->Add("ColorSpace", Name("DeviceGray"));
    } else if (cs == ioJPEG_CMYK || cs == ioJPEG_YCbCrK) {
      // Four-component data is CMYK, not RGB; Adobe-style data count ink backwards.
      d->Add("ColorSpace", Name("DeviceCMYK"));
      if (JpegCMYKIsInverted()) {
        auto decode = std::make_unique<TIEPDFArrayObject>();
        // One "1 0" pair for each of the four components reverses its range: a sample of 255
        // decodes to 0, no ink, and a sample of 0 to full ink.
        for (int i = 0; i < 4; ++i) {
          decode->Add(Int(1));
          decode->Add(Int(0));
        }
        d->Add("Decode", std::move(decode));
      }
    } else {
      d->Add("ColorSpace", Name("DeviceRGB"));
    }
    break;
  }
  default:
    for (int32_t y = 0; y < h; ++y) {
      RowToRGB(Row(B, y), w, rgb.data());
      S->AddContent(rgb.data(), int64_t(rgb.size()));
    }
    d->Add("ColorSpace", Name("DeviceRGB"));
  }
  d->Add("BitsPerComponent", Int(8));
}

} // namespace

// Stores the alpha channel as a separate uncompressed 8-bit grey image and returns its object
// number, which AddImage puts in the SMask entry. The bitmap must have an alpha channel.
int32_t TIEPDFBuilder::BuildSoftMask(TIEBitmap* Bitmap) {
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  auto mask = std::make_unique<TIEPDFStreamObject>();
  for (int32_t y = 0; y < alpha->Height(); ++y) mask->AddContent(Row(alpha, y), alpha->Width());
  TIEPDFDictionaryObject* d = mask->Dict();
  d->Add("Type", Name("XObject"));
  d->Add("Subtype", Name("Image"));
  d->Add("ColorSpace", Name("DeviceGray"));
  d->Add("BitsPerComponent", Int(8));
  d->Add("Width", Int(alpha->Width()));
  d->Add("Height", Int(alpha->Height()));
  // Register is given a plain pointer, and the images vector takes over ownership below. Moving
  // the unique_ptr does not move the object, so the pointer stays valid.
  const int32_t number = Register(mask.get());
  mask->FlushToCache();
  images.push_back(std::move(mask));
  return number;
}

std::unique_ptr<TIEPDFStreamObject> TIEPDFBuilder::BuildImage(TIEBitmap* Bitmap, TIOParams* IOParams,
                                                              TProgressRec& Progress) {
  // Checked before IOParams is touched, so an unsupported format leaves the caller's parameters as
  // they were.
  if (Bitmap->PixelFormat() != ie1g && Bitmap->PixelFormat() != ie24RGB)
    throw EIEException("PDF: images must be black and white or 24-bit RGB");
  const bool bilevel = Bitmap->PixelFormat() == ie1g;
  IOParams->SetBitsPerSample(bilevel ? 1 : 8);
  IOParams->SetSamplesPerPixel(bilevel ? 1 : 3);
  auto img = std::make_unique<TIEPDFStreamObject>();
  if (bilevel) {
    // JPEG cannot hold one-bit samples, so fax coding takes its place. The change remains in the
    // caller's IOParams after the call.
    if (IOParams->PDF_Compression() == ioPDF_JPEG) IOParams->SetPDF_Compression(ioPDF_G3FAX2D);
    EncodeBilevel(img.get(), Bitmap, IOParams->PDF_Compression());
  } else {
    EncodeColor(img.get(), Bitmap, IOParams, Progress);
  }
  return img;
}

void TIEPDFBuilder::AddImage(double X, double Y, int32_t Width, int32_t Height, TIEBitmap* Bitmap, double Rotation,
                             double Opacity, TIOParams* IOParams, TProgressRec& Progress) {
  const double pageHeight = PageHeight(); // raises before anything is built when there is no page
  int32_t smask = 0;
  // The mask is built and registered before the image, so its number is lower and known when the
  // SMask entry is written. Zero can mean no mask because object numbers start at 1.
  if (Bitmap->PixelFormat() != ie1g && Bitmap->HasAlphaChannel(true)) smask = BuildSoftMask(Bitmap);
  std::unique_ptr<TIEPDFStreamObject> img = BuildImage(Bitmap, IOParams, Progress);
  TIEPDFDictionaryObject* d = img->Dict();
  // The encoders have already filled the dictionary, which also starts with Length; inserting at 0
  // and 1 puts Type and Subtype ahead of those entries.
  d->Insert(0, "Type", Name("XObject"));
  d->Insert(1, "Subtype", Name("Image"));
  d->Add("Width", Int(Bitmap->Width()));
  d->Add("Height", Int(Bitmap->Height()));
  if (smask > 0 && Bitmap->HasAlphaChannel()) d->Add("SMask", std::make_unique<TIEPDFRefObject>(smask, 0));
  Register(img.get());
  // Moves the encoded data out of memory. The dictionary stays in memory, but no content may be
  // added to the stream from here on.
  img->FlushToCache();
  TIEPDFStreamObject* stream = img.get();
  images.push_back(std::move(img));
  // The name uses the position in images, where soft masks take a place too: if the first image
  // has a mask, the mask is entry 0 and the image is lm1. Names stay unique but can skip numbers.
  const std::string name = "lm" + std::to_string(images.size() - 1);

  // Replaces the special sizes -1 and 0 by real ones, so it must come before the matrix is
  // computed from Width and Height.
  _IEGetResampleSize(Width, Height, Bitmap->Width(), Bitmap->Height(), false);
  const double y = pageHeight - Y;
  // The last matrix acts first: the unit square is centred on the origin, scaled, turned about its
  // centre and moved into place. On a page 800 high, X 100, Y 50 and size 200 by 100 put the
  // centre at (200, 700), so the top edge is at 750, 50 below the page top. The q and Q pair keeps
  // the matrix and opacity from affecting later drawing.
  AppendContent("\nq" + IEPDFTranslate(X + Width / 2.0, y - Height / 2.0) + IEPDFRotate(Rotation) + "\n" +
                IEPDFFixed(Width) + " 0. 0. " + IEPDFFixed(Height) + " 0. 0. cm" + IEPDFTranslate(-0.5, -0.5) +
                FillState(Opacity) + "\n/" + name + " Do\nQ");
  static_cast<TIEPDFDictionaryObject*>(resources->Get("XObject"))
      ->Add(name, std::make_unique<TIEPDFRefObject>(stream->Index, 0));
}

void TIEPDFBuilder::AddImage(double X, double Y, int32_t Width, int32_t Height, TIEBitmap* Bitmap, double Rotation,
                             double Opacity, TIOPDFCompression Compression) {
  // Temporary parameters take the values BuildImage records, so the caller of this overload does
  // not see a changed compression.
  TIOParams params;
  params.SetPDF_Compression(Compression);
  TProgressRec progress;
  IEInitProgressRecNoEvent(nullptr, false, progress);
  AddImage(X, Y, Width, Height, Bitmap, Rotation, Opacity, &params, progress);
}

int32_t TIEPDFBuilder::AddPageWithImage(TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) {
  const int32_t m = IOParams->PDF_PageMargin();
  int32_t w = IOParams->PDF_PaperWidth(), h = IOParams->PDF_PaperHeight();
  // If either paper dimension is missing, both are derived from the image. At 110 dpi, 1100 pixels
  // become 720 points, and a margin of 10 gives a page 740 wide.
  if (w < 1 || h < 1) {
    w = PDFPixelsToPoints(Bitmap->Width()) + 2 * m;
    h = PDFPixelsToPoints(Bitmap->Height()) + 2 * m;
  }
  const TIOPDFImageOptions o = IOParams->PDF_ImageOptions();
  const bool centred = o.Contains(iepioCentered);
  // The image is fitted into the area inside the margins, so the rectangle is relative to that
  // area and the margin is added back when drawing.
  const TRect r = IEFitImageRect(Bitmap->Width(), Bitmap->Height(), w - 2 * m, h - 2 * m, 0, 0,
                                 !o.Contains(iepioShrinkOnly), true, centred, centred, 0, false);
  // The page must exist first, because AddImage takes the height of the current page and appends
  // to its content.
  AddPage(w, h);
  AddImage(m + r.Left, m + r.Top, r.Right - r.Left, r.Bottom - r.Top, Bitmap, 0, 1.0, IOParams, Progress);
  return fPageIndex;
}

int32_t TIEPDFBuilder::AddPageWithImage(TIEBitmap* Bitmap, TIOParams* IOParams) {
  TProgressRec progress;
  IEInitProgressRecNoEvent(nullptr, false, progress);
  return AddPageWithImage(Bitmap, IOParams, progress);
}

int32_t TIEPDFBuilder::AddPageWithLayers(const std::vector<TIEPDFPageLayer*>& LayersList, TIOParams* IOParams,
                                         TProgressRec& Progress) {
  // Raised before AddPage, so an empty list adds no page; the code below also reads layer 0.
  if (LayersList.empty()) throw EIEException("PDF: a page of layers needs at least one layer");
  const int32_t m = IOParams->PDF_PageMargin();
  int32_t w = IOParams->PDF_PaperWidth(), h = IOParams->PDF_PaperHeight();
  if (w < 1 || h < 1) {
    w = PDFPixelsToPoints(LayersList[0]->Width() + 2 * m);
    h = PDFPixelsToPoints(LayersList[0]->Height() + 2 * m);
  }
  AddPage(w, h);
  const int32_t count = int32_t(LayersList.size());
  for (int32_t i = 0; i < count; ++i) {
    TIEPDFPageLayer* layer = LayersList[size_t(i)];
    if (!layer->Visible() || layer->IsMask()) continue;
    // Dividing by count + 1 keeps the value below 100 while layers are being drawn: four layers
    // report 0, 20, 40 and 60. Skipped layers report nothing.
    IEDoProgress(Progress, int32_t(IERound(i * 100.0 / (count + 1))));
    // The layer draws through this builder on the page just added. Its result is ignored, so a
    // layer that drew nothing does not stop the others.
    layer->AddToPDF(this);
  }
  return fPageIndex;
}

int32_t TIEPDFBuilder::AddPageWithLayers(const std::vector<TIEPDFPageLayer*>& LayersList, TIOParams* IOParams) {
  TProgressRec progress;
  IEInitProgressRecNoEvent(nullptr, false, progress);
  return AddPageWithLayers(LayersList, IOParams, progress);
}
