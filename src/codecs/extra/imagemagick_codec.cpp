// The ImageMagick formats: the format table, its registration, and the read, write, content-test
// and page-count procedures over the binding.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "codecs/extra/imagemagick.h"
#include "codecs/extra/wic.h"
#include "codecs/extra/wic_source.h"
#include "core/dictionary.h"
#include "core/file_types.h"
#include "core/geometry.h"
#include "core/image_size_limit.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "io/stream_position_guard.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

using IM = TIEMiscPluginsImageMagick;

namespace {

// Ids have to be unique, since formatOf returns the first match. The first extension is the one
// formatName picks, so it also serves as the library's format name for writing. The extensions are
// in upper case because ImageMagickTryStream compares them with the library's names letter by
// letter.
constexpr TIEImageMagickFormat kFormats[] = {
    {8193, "Flexible Image Transport System", "FITS;FTS", true, true},
    {8194, "Photo CD Image", "PCD;PCDS", true, true},
    {8195, "Printer Control Language", "PCL", true, true},
    {8196, "Portable Document Format", "PDF;PDFA;EPDF", true, true},
    {8197, "High Efficiency Image File", "HEIC;HEIF;AVIF", true, false},
    {8198, "Cineon Image File", "CIN", true, true},
    {8199, "High Dynamic Range File", "EXR", true, true},
    {8200, "TrueType Font", "TTF;OTF;PFA;PFB;TTC;DFONT", true, false},
    {8201, "Digital Picture Exchange Image", "DPX", true, true},
    {8202, "WebP Image", "WEBP", true, true},
    {8203, "JPEG Network Graphics", "JNG", true, true},
    {8204, "MPEG Video Stream", "M2V;MOV;MPEG;MPG", true, true},
    {8205, "MATLAB Image Format", "MAT", true, true},
    {8206, "Magick Image File Format", "MIFF", true, true},
    {8207, "Multiple-Image Network Graphics", "MNG", true, true},
    {8208, "MPEG-4 Video", "MP4;M4V", true, true},
    {8209, "ImageMagick SVG Renderer", "MSVG;RSVG", true, true},
    {8210, "Embrid Embroidery Format", "PES", true, false},
    {8211, "PostScript", "PS;EPS;EPSF;EPSI;EPI;EPT", true, true},
    {8212, "CALS Image", "CALS;CAL", true, false},
    {8213, "JPEG XL Image", "JXL", true, true},
    {8214, "Scalable Vector Graphics", "SVG;SVGZ", true, true},
    {8215, "GIMP Image", "XCF", true, false},
    {8216, "Microsoft XML Paper Specification", "XPS", true, true},
    {8217, "QuickDraw PICT Image", "PICT;PCT", true, true},
    {8218, "Image Properties JSON File", "JSON", false, true},
    {8219, "Seattle FilmWorks Image", "SFW", true, false},
    {8220, "RGB Image", "RGB;SGI", true, false},
    {8221, "X11 Bitmap Graphic", "XBM", true, false},
    {8222, "X11 Pixmap Graphic", "XPM", true, false},
    {8223, "Dune AAI Image", "AAI", true, true},
    {8224, "OpenRaster Image", "ORA", true, false},
};

// These three rows get special treatment: Photo CD in the choice of frame, PostScript at
// registration, and SVG in the background set before a read.
constexpr int32_t kPhotoCD = 8194;
constexpr int32_t kPostScript = 8211;
constexpr int32_t kMagickSVG = 8214;
// Sources larger than this are refused rather than copied into memory.
constexpr int64_t kMaxSource = int64_t(1) << 31;

// Null for an id outside the table, which selectFrame takes as "no name" and ImageMagickTryStream
// as "not ours".
const TIEImageMagickFormat* formatOf(int32_t FileType) {
  for (const TIEImageMagickFormat& f : kFormats)
    if (f.FileType == FileType) return &f;
  return nullptr;
}

// The wand and pixel wand of one read or write, destroyed on every path.
struct TWands {
  TIEMagickWand* Wand = nullptr;
  // Stays null until Colour is first called, as many reads need no colour at all.
  TIEPixelWand* Pixel = nullptr;
  // If this throws, the destructor does not run, but there is nothing to release at that point.
  TWands() : Wand(IM::NewMagickWand()) {
    if (!Wand) throw EIEException("ImageMagick: cannot create a wand");
  }
  ~TWands() {
    if (Pixel) IM::DestroyPixelWand(Pixel);
    if (Wand) IM::DestroyMagickWand(Wand);
  }
  // A copy would destroy the same two handles a second time.
  TWands(const TWands&) = delete;
  TWands& operator=(const TWands&) = delete;
  // The pixel wand is made once and reused, so a second call recolours the one returned before. It
  // remains owned by this object and must not be destroyed by the caller.
  TIEPixelWand* Colour(const char* Text) {
    if (!Pixel) Pixel = IM::NewPixelWand();
    if (!Pixel || !IM::PixelSetColor(Pixel, Text)) throw EIEException("ImageMagick: cannot create a colour");
    return Pixel;
  }
};

// The stream's bytes from its position to the end (empty when there are none or too many).
std::vector<uint8_t> sourceBytes(TStream* Stream) {
  const int64_t rest = Stream->Size() - Stream->Position();
  // A source of exactly 2147483648 bytes is still taken. An empty result covers both bounds, and
  // callers treat it as "no data".
  if (rest <= 0 || rest > kMaxSource) return {};
  std::vector<uint8_t> data(static_cast<size_t>(rest));
  // A short read gives an empty result too, so the library does not see a truncated source.
  if (Stream->Read(data.data(), rest) != rest) return {};
  return data;
}

// The first extension of the registry row of FileType, in upper case.
std::string formatName(int32_t FileType) {
  std::string ext;
  // The registry comes first, so a row whose extensions were changed there decides the name; the
  // table serves ids that are not registered.
  if (const TIEFileFormatInfo* info = IEFindFileFormatInfo(FileType)) ext = info->Extensions;
  else if (const TIEImageMagickFormat* f = formatOf(FileType)) ext = f->Extensions;
  // "PDF;PDFA;EPDF" gives "PDF". Without a semicolon find returns npos, and the whole text is
  // kept.
  ext = ext.substr(0, ext.find(';'));
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

// The name the library reads the next blob or ping under: the frame's "[n]" suffix, after a name
// made of the format's own extension when FileType is a row of the table. No part of any real
// file name reaches the library. As with a file's name, the library takes the format from the
// bytes where it knows their signature and from the extension where it does not (AAI, the
// video rows), which it could not tell from the bytes alone.
void selectFrame(TIEMagickWand* Wand, int32_t Frame, int32_t FileType = 0) {
  std::string name;
  if (formatOf(FileType)) {
    // Letters and digits only: nothing the library would take for an instruction.
    const std::string ext = formatName(FileType);
    if (!ext.empty() && std::all_of(ext.begin(), ext.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
      name = "source." + ext;
  }
  // For the AAI row and frame 2 the name is "source.AAI[2]"; without a FileType it is "[2]", and
  // the library has just the bytes to go by. A negative frame becomes 0.
  name += "[" + std::to_string(Frame < 0 ? 0 : Frame) + "]";
  IM::MagickSetFilename(Wand, name.c_str());
}

// Makes the wand's current image the requested frame when the library read more than one.
bool currentFrame(TIEMagickWand* Wand, int32_t Frame) {
  const size_t n = IM::MagickGetNumberImages(Wand);
  // A successful call to the library can still leave no image to select, which counts as a failure
  // here.
  if (n == 0) return false;
  // If the library followed the "[n]" suffix there is one image and the index is 0. Otherwise the
  // frame is picked here, and one past the end falls back to the first: of 3 images, frame 5 gives
  // index 0.
  return IM::MagickSetIteratorIndex(Wand, n > 1 && Frame > 0 && size_t(Frame) < n ? Frame : 0);
}

void readResolution(TIEMagickWand* Wand, TIOParams* Params) {
  double x = 0, y = 0;
  if (!IM::MagickGetImageResolution(Wand, &x, &y)) x = y = 0;
  // An unusable value becomes 0, which readImage later replaces with the default DPI. The limit of
  // 1e6 also keeps the conversion to int32_t in range, as 1e6 × 2.54 is 2540000.
  if (!std::isfinite(x) || x < 0 || x > 1e6) x = 0;
  if (!std::isfinite(y) || y < 0 || y > 1e6) y = 0;
  // DpiX and DpiY are per inch: 28.35 pixels per centimetre becomes 72.009 and is stored as 72.
  if (IM::MagickGetImageUnits(Wand) == imck_PixelsPerCentimeterResolution) {
    x *= 2.54;
    y *= 2.54;
  }
  Params->SetDpiX(static_cast<int32_t>(std::trunc(x)));
  Params->SetDpiY(static_cast<int32_t>(std::trunc(y)));
}

// Pings the source in a wand of its own: the source's size and resolution (DpiX and DpiY too,
// which also returns the raw resolution in ResX and ResY). False when the library refuses it.
bool pingSource(const std::vector<uint8_t>& Data, int32_t Frame, TIOParams* Params, size_t& W, size_t& H,
                double& ResX, double& ResY) {
  // A separate wand keeps the images of this trial out of the one that does the real read, where
  // they would be counted by currentFrame.
  TWands w;
  selectFrame(w.Wand, Frame, Params->FileType());
  if (!IM::MagickPingImageBlob(w.Wand, Data.data(), Data.size()) || !currentFrame(w.Wand, Frame)) return false;
  W = IM::MagickGetImageWidth(w.Wand);
  H = IM::MagickGetImageHeight(w.Wand);
  // These two stay as the library gives them, without the range check and unit conversion that
  // readResolution applies to the DPI values.
  if (!IM::MagickGetImageResolution(w.Wand, &ResX, &ResY)) ResX = ResY = 0;
  readResolution(w.Wand, Params);
  return W > 0 && H > 0;
}

// Rounds to whole numbers in the form the library expects: 143.6 and 72 give "144x72".
std::string densityText(double X, double Y) {
  return std::to_string(std::lround(X)) + "x" + std::to_string(std::lround(Y));
}

// The "density" option of a read: the keys of the parameters' dictionary, or a wanted size.
std::string decideDensity(const std::vector<uint8_t>& Data, int32_t Frame, TIOParams* Params) {
  // The first key present wins, in the order PDF:Density, ImageMagick:Density, ImageMagick:Scale,
  // then the wanted size. An empty result means that readImage sets no density and the library
  // uses its own.
  TIEDictionary* d = Params->Dict();
  if (d->HasKey("PDF:Density")) return d->GetString("PDF:Density", std::string());
  if (d->HasKey("ImageMagick:Density")) return d->GetString("ImageMagick:Density", std::string());
  size_t W = 0, H = 0;
  double rx = 0, ry = 0;
  // The scale is a whole factor on the source's resolution: 2 on a source of 72 by 72 gives
  // "144x144".
  if (d->HasKey("ImageMagick:Scale")) {
    const int32_t s = d->GetInteger("ImageMagick:Scale", 0);
    if (s <= 0 || !pingSource(Data, Frame, Params, W, H, rx, ry)) return std::string();
    return densityText(s * rx, s * ry);
  }
  int64_t w = d->GetInteger("ImageMagick:Width", 0);
  int64_t h = d->GetInteger("ImageMagick:Height", 0);
  // The parameters' own load size fills in just the sides the dictionary leaves at 0, and only
  // with automatic scaling switched on.
  if (w == 0 && Params->AutoScaleImport()) w = Params->LoadToWidth();
  if (h == 0 && Params->AutoScaleImport()) h = Params->LoadToHeight();
  if (w <= 0 && h <= 0) return std::string();
  // The wanted size is turned into a factor on the source's resolution, so without a positive
  // resolution there is nothing to scale.
  if (!pingSource(Data, Frame, Params, W, H, rx, ry) || rx <= 0 || ry <= 0) return std::string();
  // With both sides given and the aspect ratio wanted, they are a box to fit into; without that
  // key each axis gets its own density.
  if (w > 0 && h > 0 && d->GetInteger("ImageMagick:AspectRatio", 0) > 0) {
    int32_t fw = 0, fh = 0;
    IEFitSizeInBox(int32_t(W), int32_t(H), int32_t(w), int32_t(h), fw, fh);
    w = fw;
    h = fh;
  }
  // A missing side follows from the source's proportions: for 600 by 800 and a width of 300 the
  // height is 800 × 300 / 600 = 400, and at a resolution of 72 the density is "36x36". The 64-bit
  // products cannot overflow for 32-bit sides, and pingSource has ruled out a zero divisor.
  if (w <= 0) w = int64_t(W) * h / int64_t(H);
  if (h <= 0) h = int64_t(H) * w / int64_t(W);
  return densityText(double(w) / double(W) * rx, double(h) / double(H) * ry);
}

// Every key and value of the "ImageMagick" sub-dictionary, as options of the next read or write.
void passOptions(TIEMagickWand* Wand, TIOParams* Params) {
  TIEDictionary* d = Params->Dict();
  if (!d->HasKey("ImageMagick")) return;
  TIEDictionary* sub = nullptr;
  // A value that cannot be fetched as a dictionary is treated as having no options, so the read or
  // write goes on without them.
  try {
    sub = d->GetDictionary("ImageMagick");
  } catch (const EIEException&) {
    return;
  }
  if (!sub) return;
  TIEStrStrEnumerator it;
  while (sub->GetNext(it)) IM::MagickSetOption(Wand, it.item->key.c_str(), sub->GetString(it.item->key).c_str());
}

void fail(TProgressRec& Progress, const std::string& Why) {
  IEFail(Progress, "ImageMagick: " + Why);
}

// Order matters here: options, frame name and background are set before the library sees the
// bytes, then the type decides the pixel format, then the parameters are filled in. A preview
// stops at that point; a full read copies the rows and assigns the bitmap last.
void readImage(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview) {
  // Two stages: ImageMagickProgressCallback maps the library's reading to 0 to 50 percent while
  // val is 0, and its later work to 50 to 100 once val is 1.
  Progress.tot = 2;
  Progress.val = 0;
  TWands w;
  // The monitor keeps a pointer to Progress, which outlives the wand because the wand is local to
  // this call.
  if (Progress.OnProgress) IM::MagickSetProgressMonitor(w.Wand, ImageMagickProgressCallback, &Progress);
  const std::vector<uint8_t> data = sourceBytes(Stream);
  if (data.empty()) return fail(Progress, "no data");
  const int32_t frame =
      IOParams->FileType() == kPhotoCD && IOParams->ImageIndex() == 0 ? 6 : IOParams->ImageIndex();
  const std::string density = decideDensity(data, frame, IOParams);
  // The density has to be known before the read, since vector formats are rasterized during it.
  // passOptions comes next, so a "density" entry in the sub-dictionary replaces this one.
  if (!density.empty()) IM::MagickSetOption(w.Wand, "density", density.c_str());
  passOptions(w.Wand, IOParams);
  selectFrame(w.Wand, frame, IOParams->FileType());

  bool alpha = false;
  bool ok = false;
  if (Preview) {
    ok = IM::MagickPingImageBlob(w.Wand, data.data(), data.size()) && currentFrame(w.Wand, frame);
    if (ok) readResolution(w.Wand, IOParams);
  } else {
    // Set before the read because the drawing is rendered onto this background; areas it does not
    // cover then stay transparent.
    if (IOParams->FileType() == kMagickSVG) IM::MagickSetBackgroundColor(w.Wand, w.Colour("#00000000"));
    ok = IM::MagickReadImageBlob(w.Wand, data.data(), data.size()) && currentFrame(w.Wand, frame);
    if (ok) {
      alpha = IM::MagickGetImageAlphaChannel(w.Wand);
      TIEDictionary* d = IOParams->Dict();
      // The key can only switch alpha off: it is not consulted for an image without an alpha
      // channel.
      if (alpha && d->HasKey("ImageMagick:EnableAlpha")) alpha = d->GetBoolean("ImageMagick:EnableAlpha", true, false);
      readResolution(w.Wand, IOParams);
    }
  }
  if (!ok) return fail(Progress, "the library cannot read the data");
  // An abort ends the read without a failure text, and the caller's bitmap has not been touched
  // yet.
  if (Progress.Aborting && *Progress.Aborting) return;

  if (IOParams->DpiX() == 0) IOParams->SetDpiX(GetGlobalSettings()->DefaultDpiX());
  if (IOParams->DpiY() == 0) IOParams->SetDpiY(GetGlobalSettings()->DefaultDpiY());
  Progress.val = 1;
  // An undefined type leaves the image as the library read it, so the pixel format is later chosen
  // from its actual colourspace.
  const TIEImageMagick_ImageType t = IM::MagickIdentifyImageType(w.Wand);
  const bool greyType = t == imck_BilevelType || t == imck_GrayscaleType || t == imck_GrayscaleAlphaType;
  if (greyType && !alpha) {
    // Grey sources keep their levels at their own depth: bilevel stays bilevel.
    IM::MagickSetImageType(w.Wand, t == imck_BilevelType ? imck_BilevelType : imck_GrayscaleType);
    IM::MagickSetImageColorspace(w.Wand, imck_GRAYColorspace);
  } else if (t != imck_UndefinedType) {
    // TrueColorType has no alpha, so the type is left alone when the alpha channel is to be kept.
    if (!alpha) IM::MagickSetImageType(w.Wand, imck_TrueColorType);
    IM::MagickSetImageColorspace(w.Wand, imck_sRGBColorspace);
  }

  const size_t width = IM::MagickGetImageWidth(w.Wand), height = IM::MagickGetImageHeight(w.Wand);
  // Checked as size_t, before the casts to int32_t below could change the value.
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return fail(Progress, "no image size");
  const int32_t W = int32_t(width), H = int32_t(height);
  IECheckImageSizeLimit(W, H, "ImageMagick");
  const size_t depth = IM::MagickGetImageDepth(w.Wand);
  // Asked of the library again instead of reusing greyType: a grey image with alpha has just been
  // moved to sRGB, and one of undefined type was not converted.
  const bool grey = IM::MagickGetImageColorspace(w.Wand) == imck_GRAYColorspace;
  TIEPixelFormat format = ie24RGB;
  const char* map = "BGR";
  TIEImageMagick_StorageType storage = imck_CharPixel;
  if (!grey) {
    if (alpha) {
      IM::MagickTransformImageColorspace(w.Wand, imck_sRGBColorspace);
      format = ie32RGB;
      map = "BGRA";
    }
    // The alpha channel is not counted: an image exported as BGRA is also reported as 3 samples of
    // 8 bits.
    IOParams->SetBitsPerSample(8);
    IOParams->SetSamplesPerPixel(3);
  } else if (depth == 1 || t == imck_BilevelType) {
    // Bilevel sources stay bilevel whatever sample depth the library gives them.
    format = ie1g;
    map = "I";
    IOParams->SetBitsPerSample(1);
    IOParams->SetSamplesPerPixel(1);
  } else if (depth == 16 && IOParams->NativePixelFormat()) {
    format = ie16g;
    map = "I";
    storage = imck_ShortPixel;
    IOParams->SetBitsPerSample(16);
    IOParams->SetSamplesPerPixel(1);
  } else {
    format = ie8g;
    map = "I";
    IOParams->SetBitsPerSample(8);
    IOParams->SetSamplesPerPixel(1);
  }
  IOParams->SetWidth(W);
  IOParams->SetHeight(H);
  IOParams->SetOriginalWidth(W);
  IOParams->SetOriginalHeight(H);
  IOParams->FreeColorMap();
  // A preview ends with the parameters filled in and no pixels exported; Bitmap is not used.
  if (Preview) return;

  TIEBitmap scratch;
  // Without a bitmap from the caller the rows are still decoded, into one that is dropped at the
  // end.
  TIEBitmap* target = Bitmap ? Bitmap : &scratch;
  // Decode into a bitmap of our own first: a failed read leaves the caller's bitmap as it was.
  TIEBitmap out;
  if (!out.Allocate(W, H, format) || out.IsEmpty()) return fail(Progress, "not enough memory");
  // The library delivers a byte per pixel at the least, so one-bit rows pass through this buffer
  // and are packed below; other formats are exported straight into the bitmap's row.
  std::vector<uint8_t> bytes(format == ie1g ? size_t(W) : 0);
  for (int32_t y = 0; y < H; ++y) {
    void* row = out.GetScanLine(y);
    const bool got = format == ie1g ? IM::MagickExportImagePixels(w.Wand, 0, y, width, 1, map, storage, bytes.data())
                                    : IM::MagickExportImagePixels(w.Wand, 0, y, width, 1, map, storage, row);
    if (!got) return fail(Progress, "cannot read the rows");
    if (format == ie1g) {
      auto* bits = static_cast<uint8_t*>(row);
      // The row is cleared first because the loop only sets bits. A width of 10 takes (10 + 7) / 8
      // = 2 bytes.
      std::memset(bits, 0, static_cast<size_t>((W + 7) / 8));
      // The leftmost pixel is the highest bit: x = 10 goes to byte 1 with the mask 0x80 >> 2 =
      // 0x20.
      for (int32_t x = 0; x < W; ++x)
        if (bytes[size_t(x)]) bits[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    if (Progress.Aborting && *Progress.Aborting) return;
  }
  // Just images with alpha come here. Those identified as bilevel or grey were exported as
  // four-byte pixels, so they are reduced now, and the 8 bits by 3 samples recorded earlier are
  // corrected to match.
  if (format == ie32RGB) {
    out.SynchronizeRGBA(true, true);
    if (t == imck_BilevelType) {
      IOParams->SetBitsPerSample(1);
      IOParams->SetSamplesPerPixel(1);
      out.SetPixelFormat(ie1g);
    } else if (t == imck_GrayscaleType || t == imck_GrayscaleAlphaType) {
      IOParams->SetBitsPerSample(8);
      IOParams->SetSamplesPerPixel(1);
      out.SetPixelFormat(ie8g);
    }
  }
  // The only place where the caller's bitmap changes, reached after all rows have arrived.
  target->Assign(&out);
}

void writeImage(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) {
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  // 32-bit rows already hold alpha as their fourth byte, so they need no merging from a separate
  // channel.
  const bool withAlpha = Bitmap->HasAlphaChannel() && pf != ie32RGB;
  if (withAlpha || (pf != ie1g && pf != ie24RGB && pf != ie32RGB)) {
    // The rows handed over are of 1, 3 or 4 bytes a pixel: any other format, and alpha, go
    // through a copy; the caller's bitmap stays as it is.
    TIEBitmap copy(Bitmap);
    if (copy.PixelFormat() != ie24RGB) copy.SetPixelFormat(ie24RGB);
    if (withAlpha) copy.SynchronizeRGBA(false, true);
    // The nested call does the writing. Another format would only be sent for conversion again
    // there, so it is refused here.
    if (copy.PixelFormat() != ie24RGB && copy.PixelFormat() != ie32RGB) {
      fail(Progress, "cannot convert the image");
      return;
    }
    writeImage(Stream, &copy, IOParams, Progress);
    return;
  }
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  if (W <= 0 || H <= 0) return fail(Progress, "empty image");
  TWands w;
  // A transparent background would give every image an alpha channel: only 32-bit rows carry one.
  if (!IM::MagickNewImage(w.Wand, size_t(W), size_t(H), w.Colour(pf == ie32RGB ? "#00000000" : "#000000")))
    return fail(Progress, "cannot create the image");
  const std::string format = formatName(IOParams->FileType());
  // The unit is set before the resolution so that the DPI values below are recorded as per inch.
  IM::MagickSetImageUnits(w.Wand, imck_PixelsPerInchResolution);
  IM::MagickSetResolution(w.Wand, IOParams->DpiX(), IOParams->DpiY());
  IM::MagickSetImageResolution(w.Wand, IOParams->DpiX(), IOParams->DpiY());
  if (pf == ie1g) {
    IM::MagickSetDepth(w.Wand, 1);
    IM::MagickSetColorspace(w.Wand, imck_GRAYColorspace);
  } else {
    IM::MagickSetDepth(w.Wand, 8);
    IM::MagickSetColorspace(w.Wand, imck_sRGBColorspace);
  }
  const int32_t quality = IOParams->Dict()->GetInteger("ImageMagick:Quality", 0);
  // Zero or less leaves the quality to the library. passOptions follows, so the caller's own
  // options are added after the settings made here.
  if (quality > 0) IM::MagickSetImageCompressionQuality(w.Wand, size_t(quality));
  passOptions(w.Wand, IOParams);
  if (format.empty() || !IM::MagickSetFormat(w.Wand, format.c_str()) ||
      !IM::MagickSetImageFormat(w.Wand, format.c_str()))
    return fail(Progress, "unknown output format");
  // The letters name the byte order of the rows as the bitmap stores them: blue first, with alpha
  // last.
  const char* map = pf == ie1g ? "I" : pf == ie32RGB ? "BGRA" : "BGR";
  std::vector<uint8_t> bytes(pf == ie1g ? size_t(W) : 0);
  for (int32_t y = 0; y < H; ++y) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    const void* src = row;
    if (pf == ie1g) {
      // The reverse of the packing in readImage: a row byte of 0xA0 gives 255, 0, 255 and then
      // zeros.
      for (int32_t x = 0; x < W; ++x) bytes[size_t(x)] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      src = bytes.data();
    }
    if (!IM::MagickImportImagePixels(w.Wand, 0, y, size_t(W), 1, map, imck_CharPixel, src))
      return fail(Progress, "cannot hand over the rows");
    // Leaves before the library encodes anything, so nothing has been written to the stream.
    if (Progress.Aborting && *Progress.Aborting) return;
  }
  size_t length = 0;
  unsigned char* blob = IM::MagickGetImageBlob(w.Wand, &length);
  if (!blob) return fail(Progress, "the library wrote no data");
  // An empty blob is not written; it counts as a failure below, as does a short write.
  const int64_t written = length ? Stream->Write(blob, int64_t(length)) : 0;
  // Released before the outcome is tested, so the failure path needs no release of its own.
  IM::MagickRelinquishMemory(blob);
  if (length == 0 || written != int64_t(length)) fail(Progress, "the data could not be written");
}

} // namespace

// The pointer leads to the static table: it stays valid for the whole run and must not be freed.
const TIEImageMagickFormat* ImageMagickFormatTable(int32_t& Count) {
  Count = int32_t(std::size(kFormats));
  return kFormats;
}

int ImageMagickProgressCallback(const char* /*Text*/, int64_t Offset, uint64_t Span, void* ClientData) {
  auto* rec = static_cast<TProgressRec*>(ClientData);
  if (!rec) return 1;
  // Thins out the reports: with a Span of 1000, only offsets divisible by 10 and the last one,
  // 999, get through. Shorter spans are not thinned, which also keeps Span / 100 from being a zero
  // divisor.
  if (Span >= 100 && uint64_t(Offset) != Span - 1 && uint64_t(Offset) % (Span / 100) != 0) return 1;
  // Only the thread that shows the progress reports it; the library's own threads never do.
  if (rec->OnProgress && Span > 0 && rec->tot > 0 && IEIsGUIThread())
    rec->OnProgress(rec->Sender, static_cast<int32_t>(std::trunc(double(Offset) * 100.0 / double(Span) / rec->tot +
                                                                 100.0 / rec->tot * rec->val)));
  // Zero tells the library to stop its work, 1 to carry on.
  return rec->Aborting && *rec->Aborting ? 0 : 1;
}

void ImageMagickReadStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                           bool Preview) {
  TIOParams own;
  TIOParams* params = IOParams ? IOParams : &own;
  // The first call loads the library from its default folder, so no explicit initialization is
  // needed.
  if (!Stream || !IM::IsAvailable(false)) return fail(Progress, "the library is not available");
  try {
    readImage(Stream, Bitmap, params, Progress, Preview);
  } catch (const EIEException& e) {
    fail(Progress, e.what());
  }
}

void ImageMagickWriteStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) {
  // All three objects are needed here, whereas a read can do without a bitmap or parameters.
  if (!Stream || !Bitmap || !IOParams || !IM::IsAvailable(false)) return;
  writeImage(Stream, Bitmap, IOParams, Progress);
}

bool ImageMagickTryStream(TStream* Stream, int32_t TryingFormat) {
  if (!Stream || !IM::IsAvailable(false)) return false;
  const TIEImageMagickFormat* f = formatOf(TryingFormat);
  if (!f) return false;
  // Zero-filled, so a stream shorter than 8192 bytes leaves defined bytes at the end of the block
  // that the library examines.
  std::vector<unsigned char> head(8192, 0);
  {
    // The trial read must not move the stream, as other formats may be tried on it next.
    TIEStreamPositionGuard keep(Stream);
    Stream->Read(head.data(), int64_t(head.size()));
  }
  TIEMagickException* ex = IM::AcquireExceptionInfo();
  std::string name;
  if (const TIEMagickMagicInfo* info = IM::GetMagicInfo(head.data(), head.size(), ex))
    if (const char* n = IM::GetMagicName(info)) name = n;
  IM::DestroyExceptionInfo(ex);
  if (name.empty()) return false;
  // The semicolons on both sides force a whole-name match: "PS" is found in
  // ";PS;EPS;EPSF;EPSI;EPI;EPT;", while "EP" is not.
  return (";" + std::string(f->Extensions) + ";").find(";" + name + ";") != std::string::npos;
}

int32_t ImageMagickImageCount(TStream* Stream) {
  if (!Stream || !IM::IsAvailable(false)) return 0;
  const int64_t base = Stream->Position();
  int32_t count = 0;
  try {
    const std::vector<uint8_t> data = sourceBytes(Stream);
    if (!data.empty()) {
      TWands w;
      // No name is set on this wand, so the library recognizes the format from the bytes alone and
      // pings all the frames.
      if (IM::MagickPingImageBlob(w.Wand, data.data(), data.size()))
        count = static_cast<int32_t>(std::min<size_t>(IM::MagickGetNumberImages(w.Wand), 0x7FFFFFFF));
    }
  } catch (const EIEException&) {
    count = 0;
  }
  // Put back after an EIEException as well, since the handler above falls through to here.
  Stream->SetPosition(base);
  return count;
}

void TIEMiscPluginsImageMagick::RegisterPlugin(const std::string& DllPath, bool IncludeGhostScript) {
  TIEGlobalSettings* settings = GetGlobalSettings();
  // Only the active flag depends on the library being present. The rows below are added either
  // way, and their procedures ask for the library again when they are called.
  if (IsAvailable(DllPath)) {
    TIEPlugIns active = settings->ActivePlugIns();
    active.Include(iepiImageMagick);
    settings->SetActivePlugIns(active);
  }
  for (const TIEImageMagickFormat& f : kFormats) {
    // PDF and PostScript are registered only when the caller says that Ghostscript is to be
    // included.
    if ((f.FileType == iofMagickPDF || f.FileType == kPostScript) && !IncludeGhostScript) continue;
    if (f.FileType == iofMagickPDF && settings->ActivePDFPlugIn() != iofUnknown) continue;
    // A row that is already there wins, so registering twice adds nothing and replaces nothing.
    if (IEFindFileFormatInfo(f.FileType)) continue;
    auto info = std::make_unique<TIEFileFormatInfo>();
    info->FileType = f.FileType;
    info->FullName = f.Description;
    info->Extensions = f.Extensions;
    info->InternalFormat = false;
    // A row without the flag gets no procedure: JSON can only be written, and HEIC, for one, can
    // only be read.
    if (f.CanRead) {
      info->ReadFunction = ImageMagickReadStream;
      info->TryFunction = ImageMagickTryStream;
    }
    if (f.CanWrite) info->WriteFunction = ImageMagickWriteStream;
    IEAddFileFormat(std::move(info));
  }
  // The bridge's "other images" row comes with the library (the bridge's registration adds the
  // rows it reads that are missing and installs their procedures).
  IERegisterWICCodec();
  // The bridge's own HEIF and WebP rows stay while their libraries read them: they give HEIF's
  // Exif block and WebP's animation frames, which the plug-in does not. The plug-in takes those
  // extensions over only where the bridge has no reader for them.
  for (int32_t id : {iofWEBP, iofHEIF}) {
    // The test for a missing row has to stand before the two that look into it.
    const TIEFileFormatInfo* row = IEFindFileFormatInfo(id);
    if (!IEWICBridgeReads(id) || !row || !row->ReadFunction || IEHasPlaceholderReader(row)) IERemoveFileFormat(id);
  }
}

// ---- The codec bridge's "other images" through the library ----

namespace {

// Keeps the source bytes and decodes anew for each requested frame, with a wand that lives for
// just that call. No decoded image is kept between calls, and the stream is not needed after
// opening.
class TIEMagickDecoder : public TIEWICDecoder {
public:
  TIEMagickDecoder(std::vector<uint8_t> Data, int32_t Frames) : fData(std::move(Data)), fFrames(Frames) {}
  int32_t FileType() const override { return iofWIC; }
  std::string FriendlyName() const override { return IEWICDecoderName(iofWIC); }
  int32_t FrameCount() override { return fFrames; }
  void Frame(int32_t Index, TIEWICImage& Out) override {
    if (Index < 0 || Index >= fFrames) IEWICFailure("Error getting frame");
    TWands w;
    // No file type is passed, so the name is just "[n]" and the format comes from the bytes.
    selectFrame(w.Wand, Index);
    if (!IM::MagickReadImageBlob(w.Wand, fData.data(), fData.size()) || !currentFrame(w.Wand, Index))
      IEWICFailure("Error getting frame");
    const bool alpha = IM::MagickGetImageAlphaChannel(w.Wand);
    IM::MagickTransformImageColorspace(w.Wand, imck_sRGBColorspace);
    const size_t width = IM::MagickGetImageWidth(w.Wand), height = IM::MagickGetImageHeight(w.Wand);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) IEWICFailure("Error getting size");
    IECheckImageSizeLimit(int32_t(width), int32_t(height), "ImageMagick");
    Out.Allocate(int32_t(width), int32_t(height), alpha ? wicpf32bppBGRA : wicpf24bppBGR);
    double x = 0, y = 0;
    // Both values have to be usable; otherwise DpiX and DpiY keep what they held after the
    // allocation.
    if (IM::MagickGetImageResolution(w.Wand, &x, &y) && std::isfinite(x) && std::isfinite(y) && x > 0 && y > 0) {
      const double k = IM::MagickGetImageUnits(w.Wand) == imck_PixelsPerCentimeterResolution ? 2.54 : 1.0;
      Out.DpiX = x * k;
      Out.DpiY = y * k;
    }
    // The rows go straight into the output image, so the channel letters have to match the format
    // chosen in Allocate above.
    for (int32_t r = 0; r < Out.Height; ++r)
      if (!IM::MagickExportImagePixels(w.Wand, 0, r, width, 1, alpha ? "BGRA" : "BGR", imck_CharPixel, Out.Row(r)))
        IEWICFailure("Error reading rows");
  }

private:
  std::vector<uint8_t> fData;
  int32_t fFrames;
};

} // namespace

std::unique_ptr<TIEWICDecoder> IEOpenMagickDecoder(TStream* Stream) {
  // Null means that this decoder does not take the stream, be it for want of the library, of data
  // or of a format it recognizes.
  if (!Stream || !IEImageMagickAvailable() || !IM::IsAvailable(false)) return nullptr;
  std::vector<uint8_t> data = sourceBytes(Stream);
  if (data.empty()) return nullptr;
  size_t frames = 0;
  {
    // The inner block destroys the ping's wand before the bytes are moved into the decoder.
    TWands w;
    if (!IM::MagickPingImageBlob(w.Wand, data.data(), data.size())) return nullptr;
    frames = IM::MagickGetNumberImages(w.Wand);
  }
  if (frames == 0) return nullptr;
  return std::make_unique<TIEMagickDecoder>(std::move(data), int32_t(std::min<size_t>(frames, 0x7FFFFFFF)));
}

// Installs only the page-count hook used in detection; the format rows come from RegisterPlugin.
void IERegisterImageMagickPlugIn() {
  IEDetectionHooks().ImageMagickImageCount = [](TStream* Stream) { return ImageMagickImageCount(Stream); };
}
