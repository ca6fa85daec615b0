// The image as text: a Pascal or C byte array, Base64, or ASCII art; and back from Base64.
#include <cstdio>
#include <string>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "core/stream_io.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/streams.h"

namespace {

void Line(TStream* S, const std::string& Text) { IEStreamWriteLine(S, Text); }

std::string Hex2(uint8_t b) {
  char t[3];
  std::snprintf(t, sizeof t, "%02X", b);
  return t;
}

// Dark to light: the character of a grey level's tenth.
constexpr char kArtPalette[] = "W@#8x+=-. ";

} // namespace

// ASCII art is drawn straight from the pixels. The other formats first encode the image into
// memory with SaveToStream, then write those bytes out as text.
void TVevozAdIO::SaveToText(TStream* Stream, int32_t ImageFormat, TIETextFormat TextFormat) {
  CheckBitmap(true);
  if (TextFormat == ietfASCIIArt) {
    // The loop below reads scan lines as TRGB, so the bitmap has to be 24-bit first.
    if (!PrepareBitmap(TIEPixelFormatSet{ie24RGB})) return;
    TIEGlobalSettings* g = IEGlobalSettings();
    const int32_t cr = g->RedToGrayCoef(), cg = g->GreenToGrayCoef(), cb = g->BlueToGrayCoef();
    TIEBitmap* b = fIEBitmap;
    std::string row(size_t(b->Width()), ' ');
    for (int32_t y = 0; y < b->Height(); ++y) {
      const auto* p = static_cast<const TRGB*>(b->GetScanLine(y));
      for (int32_t x = 0; x < b->Width(); ++x) {
        // The coefficients are weights in hundredths, hence the division by 100.
        const int32_t gray = (p[x].r * cr + p[x].g * cg + p[x].b * cb) / 100;
        // Grey 128 gives 128 / 255 * 9 = 4.5, cut to 4, which is 'x'. Only a full 255 reaches
        // index 9, the blank; the clamp covers weights that add up to more than 100.
        const int32_t index = std::clamp(int32_t(double(gray) / 255 * 9), 0, 9);
        row[size_t(x)] = kArtPalette[index];
      }
      Line(Stream, row);
    }
    return;
  }
  std::string name = Params()->FileName();
  // The name becomes the array's identifier, so "photo.jpg" turns into "photo_jpg". Only the first
  // dot is replaced.
  if (const size_t dot = name.find('.'); dot != std::string::npos) name[dot] = '_';
  const std::string sizeName = name + "_Size";
  TMemoryStream image;
  SaveToStream(&image, ImageFormat);
  // An aborted encode returns before any text has been written.
  if (Aborting()) return;
  const int64_t n = image.Size();
  const auto* bytes = static_cast<const uint8_t*>(image.Memory());
  switch (TextFormat) {
    case ietfPascal: {
      Line(Stream, "const");
      Line(Stream, "  " + sizeName + " = " + std::to_string(n) + ";");
      Line(Stream, "  " + name + " : array [0.." + sizeName + " - 1] of byte = (");
      std::string text;
      // Stops one byte short, because the last byte takes no comma and closes the array.
      for (int64_t i = 0; i + 1 < n; ++i) {
        text += "$" + Hex2(bytes[i]) + ",";
        // Each byte adds 4 characters, so the line is flushed at 72, after 18 bytes.
        if (text.size() > 70) {
          Line(Stream, "    " + text);
          text.clear();
        }
      }
      if (n > 0) Line(Stream, "    " + text + "$" + Hex2(bytes[n - 1]) + ");");
      break;
    }
    case ietfHex: {
      Line(Stream, "\\\\ Size=" + std::to_string(n));
      std::string text;
      for (int64_t i = 0; i + 1 < n; ++i) {
        text += "0x" + Hex2(bytes[i]) + ",";
        // Here a byte adds 5 characters: 14 bytes make 70, which is not yet over, so a line holds
        // 15.
        if (text.size() > 70) {
          Line(Stream, text);
          text.clear();
        }
      }
      if (n > 0) Line(Stream, text + "0x" + Hex2(bytes[n - 1]));
      break;
    }
    case ietfBase64: {
      // 76 characters a line, ended by LF alone: what base64 tools on this system read.
      std::string out;
      char group[4];
      int32_t groups = 0;
      for (int64_t i = 0; i < n; i += 3) {
        // The last group may have only 1 or 2 source bytes, yet four characters are appended for
        // it too.
        IEBase64EncodeGroup(bytes + i, group, int32_t(std::min<int64_t>(3, n - i)));
        out.append(group, 4);
        // 19 groups of 4 characters fill a line; the second test ends the last, shorter one.
        if (++groups == 19 || i + 3 >= n) {
          out += '\n';
          groups = 0;
        }
      }
      Stream->WriteBuffer(out.data(), int64_t(out.size()));
      break;
    }
    default:
      break;
  }
}

void TVevozAdIO::SaveToText(const std::string& FileName, int32_t ImageFormat, TIETextFormat TextFormat) {
  CheckBitmap(true);
  TIESafeSaveFile file(FileName);
  // Must come before SaveToText, which builds the array's name from the params' file name.
  Params()->SetFileName(FileName);
  SaveToText(file.Stream(), ImageFormat, TextFormat);
  if (Aborting()) return;  // the old file stays
  file.Commit();
}

bool TVevozAdIO::LoadFromText(TStream* Stream, TIETextFormat TextFormat) {
  CheckBitmap(false);
  if (TextFormat != ietfBase64) throw EIEException("Unsupported text format");
  TMemoryStream image;
  IEDecodeBase64Stream(Stream, &image);
  // Decoding wrote up to the end of the stream; the load has to start at its first byte.
  image.SetPosition(0);
  return LoadFromStream(&image, iofUnknown);
}

bool TVevozAdIO::LoadFromText(const std::string& FileName, TIETextFormat TextFormat) {
  CheckBitmap(false);
  // Set before the open, so a file that cannot be opened leaves the component marked as aborted.
  SetAborting(true);
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  return LoadFromText(&fs, TextFormat);
}
