// The PostScript writer: header, pages and trailer.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/ccitt.h"
#include "codecs/jpeg.h"
#include "codecs/ps.h"
#include "core/geometry.h"
#include "core/stream_io.h"
#include "core/string_helpers.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// "%%Pages: " and the count padded to six characters: the line keeps its length as pages are added.
std::string PagesLine(int32_t Count) {
  // A count of 12 becomes "12" and four blanks, so the line is 15 characters for any count of up
  // to six digits. AddPSPage relies on that length when it reads the line back and writes a new
  // one over it.
  std::string n = std::to_string(Count);
  if (n.size() < 6) n.append(6 - n.size(), ' ');
  return "%%Pages: " + n;
}

const uint8_t* Row(TIEBitmap* B, int32_t y) {
  return static_cast<const uint8_t*>(B->GetScanLine(y));
}

// Data as ASCII85 text (with its end marker) appended to Out; returns the group characters.
int64_t AppendASCII85(const uint8_t* Data, int64_t Count, TMemoryStream& Out) {
  // ASCII85 turns four bytes into five characters, so the largest count let through,
  // 1,073,741,823, gives about 1.34 billion characters before any line breaks, which still fits
  // the int32_t sizes used below.
  if (Count > int64_t(INT32_MAX) / 2) throw EIEException("PostScript: the page data is too large");
  std::vector<uint8_t> text(size_t(IEASCII85EncodeBound(Count)));
  const uint8_t* in = Data;
  uint8_t* out = text.data();
  int32_t total = 0;
  // n is everything that goes to Out, while total counts the group characters alone. Callers hand
  // total up to WritePage for the "%%BeginData" line.
  const int32_t n = IEASCII85EncodeBuffer(in, int32_t(Count), out, total);
  Out.WriteBuffer(text.data(), n);
  return total;
}

// Codes the data twice, run-length first and ASCII85 second. SourceLines names the filters the
// other way round, because the interpreter has to undo the ASCII85 text first.
int64_t AppendRunLength(const uint8_t* Data, int64_t Count, TMemoryStream& Out) {
  if (Count > int64_t(INT32_MAX) / 2) throw EIEException("PostScript: the page data is too large");
  std::vector<uint8_t> rle(size_t(IERunLengthEncodeBound(Count)));
  const int32_t n = IERunLengthEncode(Data, int32_t(Count), rle.data());
  return AppendASCII85(rle.data(), n, Out);
}

int64_t BilevelRunLength(TIEBitmap* B, TMemoryStream& Out, TProgressRec& Progress) {
  // Eight pixels share a byte and a row ends on a whole byte: 10 pixels take 2 bytes. Only rowSize
  // bytes of each scan line are copied, so anything a scan line holds beyond them stays out of the
  // page data.
  const int64_t rowSize = (int64_t(B->Width()) + 7) / 8;
  std::vector<uint8_t> packed(static_cast<size_t>(rowSize * B->Height()));
  for (int32_t y = 0; y < B->Height(); ++y) {
    IEDoProgress(Progress, int32_t(y * Progress.per1));
    std::memcpy(packed.data() + rowSize * y, Row(B, y), size_t(rowSize));
  }
  return AppendRunLength(packed.data(), int64_t(packed.size()), Out);
}

// Codes the page into one continuous bit stream. The pending bits and the reference row live
// outside the loop because a row can end inside a byte and two-dimensional coding describes a row
// by the one above it.
int64_t BilevelFax(TIEBitmap* B, bool G4, TMemoryStream& Out) {
  TMemoryStream coded;
  uint8_t pendingByte = 0;
  int32_t pendingBits = 0;
  std::vector<uint8_t> ref;
  bool aborting = false;
  // The loop takes one step past the last row and passes a null row there, after all picture rows
  // have been coded.
  for (int32_t y = 0; y <= B->Height(); ++y) {
    const uint8_t* r = y < B->Height() ? Row(B, y) : nullptr;
    if (G4)
      CCITTEncodeG4Row(r, B->Width(), &coded, pendingByte, pendingBits, ref, aborting, 1);
    else
      CCITTEncodeG3Row2D(r, B->Width(), &coded, pendingByte, pendingBits, ref, aborting, 1);
  }
  if (aborting) throw EIEException("PostScript: the fax coding could not be written");
  // Zero bytes fill the data to a multiple of four, so ASCII85 sees whole groups only. The decoder
  // does not take them for picture data, since SourceLines gives it the number of rows and sets
  // EndOfBlock to false.
  while (coded.Size() % 4 != 0) {
    const uint8_t zero = 0;
    coded.WriteBuffer(&zero, 1);
  }
  return AppendASCII85(static_cast<const uint8_t*>(coded.Memory()), coded.Size(), Out);
}

// Each row is written as three separately coded strings, each with its own ASCII85 end marker.
// This matches the three procedures of SourceLines, which open new filters on the file at every
// call and read one row of one colour, so the order of the strings must stay red, green, blue.
int64_t ColourPlanes(TIEBitmap* B, TMemoryStream& Out, TProgressRec& Progress) {
  const int32_t w = B->Width();
  std::vector<uint8_t> plane(static_cast<size_t>(w));
  int64_t total = 0;
  for (int32_t y = 0; y < B->Height(); ++y) {
    IEDoProgress(Progress, int32_t(y * Progress.per1));
    const uint8_t* r = Row(B, y);
    for (const int channel : {2, 1, 0}) { // stored BGR: red, green, blue
      for (int32_t x = 0; x < w; ++x) plane[size_t(x)] = r[x * 3 + channel];
      total += AppendRunLength(plane.data(), w, Out);
    }
  }
  return total;
}

int64_t ColourJpeg(TIEBitmap* B, TIOParams* P, TMemoryStream& Out, TProgressRec& Progress) {
  TMemoryStream jpeg;
  TAbortFlagScope flag(Progress);
  WriteJpegToStream(&jpeg, B, P, Progress);
  // The flag is read without a null check, which relies on the scope object set up before the JPEG
  // writer ran. Throwing here keeps incomplete JPEG data out of Out.
  if (*Progress.Aborting) throw EIEException("PostScript: the JPEG data could not be written");
  return AppendASCII85(static_cast<const uint8_t*>(jpeg.Memory()), jpeg.Size(), Out);
}

// The lines that name the data's decoding, before "%%BeginData".
std::vector<std::string> SourceLines(bool Colour, TIOPSCompression C, int32_t W, int32_t H) {
  // Builds the operands that "image" or "colorimage" takes after the matrix. For colour the last
  // line tells whether there are several data sources and how many components: "false 3" is one
  // interleaved source, "true 3" one source per colour. "image" takes no such line.
  if (Colour && C == ioPS_JPEG)
    return {"currentfile /ASCII85Decode filter << >> /DCTDecode filter", "false 3"};
  if (Colour) {
    const std::string w = std::to_string(W);
    // Each string holds one row of one colour, W bytes, so a single readstring call uses up
    // exactly one of the strings ColourPlanes wrote.
    std::vector<std::string> l = {"/rstr " + w + " string def", "/gstr " + w + " string def", "/bstr " + w + " string def"};
    for (const char* s : {"rstr", "gstr", "bstr"})
      l.push_back(std::string("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + s + " readstring pop}");
    l.push_back("true 3");
    return l;
  }
  // K selects the coding: negative is Group 4, positive is mixed one- and two-dimensional Group 3.
  // It has to agree with the coder BilevelFax was told to use.
  if (C == ioPS_G4FAX || C == ioPS_G3FAX2D)
    return {std::string("currentfile /ASCII85Decode filter << /K ") + (C == ioPS_G4FAX ? "-1" : "1") +
            " /BlackIs1 true /Columns " + std::to_string(W) + " /Rows " + std::to_string(H) +
            " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> /CCITTFaxDecode filter"};
  return {"currentfile /ASCII85Decode filter /RunLengthDecode filter"};
}

// Writes the page as operands left on the PostScript stack in the order the image operator needs:
// width, height, bits, matrix, data source. Moving one of these lines breaks the page.
void WritePage(TStream* Stream, int32_t N, TIEBitmap* B, TIOParams* P, TProgressRec& Progress) {
  const int32_t W = B->Width(), H = B->Height();
  const int32_t PW = P->PS_PaperWidth(), PH = P->PS_PaperHeight();
  int32_t w = 0, h = 0;
  IEFitSizeInBox(W, H, PW, PH, w, h);
  const bool colour = B->PixelFormat() != ie1g;
  IEStreamWriteLine(Stream, "%%Page: " + std::to_string(N) + " " + std::to_string(N));
  // The origin moves to the top-left corner of the paper and the negative height makes y run
  // downwards, so the first row lands at the top. On paper of 600 by 800 with a fitted size of 600
  // by 300 this gives "0 800 translate" and "600 -300 scale".
  IEStreamWriteLine(Stream, "0 " + std::to_string(PH) + " translate");
  IEStreamWriteLine(Stream, std::to_string(w) + " -" + std::to_string(h) + " scale");
  IEStreamWriteLine(Stream, std::to_string(W) + " " + std::to_string(H) + " " + (colour ? "8" : "1"));
  IEStreamWriteLine(Stream, "[ " + std::to_string(W) + " 0 0 " + std::to_string(H) + " 0 0 ]");
  P->SetBitsPerSample(colour ? 8 : 1);
  P->SetSamplesPerPixel(colour ? 3 : 1);
  TIOPSCompression c = P->PS_Compression();
  // JPEG is for colour pages; a 1-bit page gets run-length data instead of none.
  if (!colour && c == ioPS_JPEG) c = ioPS_RLE;
  Progress.per1 = 100.0 / H;
  // The data are coded into memory first because their character count must stand in
  // "%%BeginData", ahead of the data themselves.
  TMemoryStream data;
  int64_t chars;
  if (colour)
    chars = c == ioPS_JPEG ? ColourJpeg(B, P, data, Progress) : ColourPlanes(B, data, Progress);
  else if (c == ioPS_G4FAX || c == ioPS_G3FAX2D)
    chars = BilevelFax(B, c == ioPS_G4FAX, data);
  else
    chars = BilevelRunLength(B, data, Progress);
  // Takes c after the JPEG replacement above, so the filters named here are those the data were
  // really coded for.
  for (const std::string& l : SourceLines(colour, c, W, H)) IEStreamWriteLine(Stream, l);
  IEStreamWriteLine(Stream, "%%BeginData:      " + std::to_string(chars) + " ASCII Bytes");
  IEStreamWriteLine(Stream, colour ? "colorimage" : "image");
  if (data.Size() > 0) Stream->WriteBuffer(data.Memory(), data.Size());
  IEStreamWriteLine(Stream, "%%EndData");
  IEStreamWriteLine(Stream, "showpage");
}

} // namespace

std::string IEPSDateText(TDateTime Date) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  uint16_t y, mo, d, h, mi, s, ms;
  DecodeDate(Date, y, mo, d);
  DecodeTime(Date, h, mi, s, ms);
  // Day 0 (30 December 1899) was a Saturday.
  const int64_t day = int64_t(Date) % 7;
  const int64_t weekday = ((day + 6) % 7 + 7) % 7;
  return IEFormatInvariant("%s %s %.2d %.2d:%.2d:%.2d %.4d",
                           {std::string(kDays[weekday]), std::string(kMonths[mo - 1]), int64_t(d), int64_t(h),
                            int64_t(mi), int64_t(s), int64_t(y)});
}

std::unique_ptr<TIEPSContext> BeginPSStream(TStream* Stream, TIOParams* IOParams) {
  auto ctx = std::make_unique<TIEPSContext>();
  IEStreamWriteLine(Stream, "%!PS-Adobe-3.0");
  IEStreamWriteLine(Stream, "%%Creator: VevozAd");
  IEStreamWriteLine(Stream, "%%Title: " + IOParams->PS_Title());
  IEStreamWriteLine(Stream, "%%CreationDate: " + IEPSDateText(Now()));
  IEStreamWriteLine(Stream, "%%DocumentData: Clean7Bit");
  IEStreamWriteLine(Stream, "%%LanguageLevel: 2");
  // Must be taken right before the pages line is written, as AddPSPage returns to this position
  // for each page. The stream therefore has to allow seeking and reading as well as writing.
  ctx->PagesLine = Stream->Position();
  IEStreamWriteLine(Stream, PagesLine(0));
  IEStreamWriteLine(Stream, "%%BoundingBox: 0 0 " + std::to_string(IOParams->PS_PaperWidth() - 1) + " " +
                                std::to_string(IOParams->PS_PaperHeight() - 1));
  IEStreamWriteLine(Stream, "%%EndComments");
  ctx->NextPage = Stream->Position();
  return ctx;
}

void AddPSPage(TIEPSContext* Context, TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams,
               TProgressRec& Progress) {
  if (!Context) throw EIEException("PostScript: no document is open");
  if (Bitmap->PixelFormat() != ie1g && Bitmap->PixelFormat() != ie24RGB)
    throw EIEException("PostScript: pages must be black and white or 24-bit RGB");
  // The running count is kept in the document, not in the context: it is read back from the
  // header, raised by one and written in place. With "2" in the line the new page becomes number
  // 3, in the header and in its own "%%Page:" line.
  Stream->SetPosition(Context->PagesLine);
  char line[15] = {};
  Stream->ReadBuffer(line, sizeof(line));
  const int32_t n = IEStrToIntDefA(Trim(std::string(line + 9, 5)), 1) + 1;
  Stream->SetPosition(Context->PagesLine);
  IEStreamWriteLine(Stream, PagesLine(n));
  // After the header update the stream stands just behind the pages line, so without this jump the
  // page would overwrite the rest of the header.
  Stream->SetPosition(Context->NextPage);
  WritePage(Stream, n, Bitmap, IOParams, Progress);
  // Moved on only once the page is complete; if WritePage throws, NextPage still points to where
  // that page began.
  Context->NextPage = Stream->Position();
}

void EndPSStream(TIEPSContext* Context, TStream* Stream) {
  if (!Context) return;
  // Seeks first, so the trailer follows the last complete page wherever the caller left the
  // stream. The context is not freed here; it stays with its owner.
  Stream->SetPosition(Context->NextPage);
  IEStreamWriteLine(Stream, "%%Trailer");
  IEStreamWriteLine(Stream, "%%EOF");
}

void WritePSStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) {
  // The context lives only for this call. An exception from AddPSPage passes straight through, and
  // the stream is then left without a trailer.
  std::unique_ptr<TIEPSContext> ctx = BeginPSStream(Stream, IOParams);
  AddPSPage(ctx.get(), Stream, Bitmap, IOParams, Progress);
  EndPSStream(ctx.get(), Stream);
}
