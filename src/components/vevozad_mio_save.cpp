// TVevozAdMIO: the general save entry points, the frame-by-frame saving shared by the writers,
// the writers of TIFF, GIF, ICO, DCX, DICOM, PostScript, PDF and AVI, and the loaders of PDF
// documents and videos.
#include <algorithm>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "codecs/extra/pdf_render.h"
#include "codecs/pdf_builder.h"
#include "codecs/ps.h"
#include "io/multi_bitmap.h"
#include "codecs/extra/avi.h"
#include "codecs/extra/dicom.h"
#include "codecs/gif.h"
#include "codecs/ico.h"
#include "codecs/pcx.h"
#include "codecs/tiff_write.h"
#include "core/dictionary.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "platform/rtl/rounding.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "io/multi_params.h"
#include "components/io_media.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "components/vevozad_mio_internal.h"
#include "components/frame_load_room.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

// The start and end of a save; an exception leaving it sets Aborting and still ends the work.
// The writers' reason becomes the component's LastError.
class TVevozAdMIO::TSaveFrame {
public:
  // Opens the save. Both progress records are set up with the collection's fAborting, but only Rec
  // gets OnProgress. RunSaveFrames counts whole images on Rec and passes Silent to the writers, so
  // the progress inside one image does not reach the user's handler.
  explicit TSaveFrame(TVevozAdMIO* MIO) : fMIO(MIO) {
    MIO->SetProgressTask(ietSaving);
    Rec = IEInitProgressRec(MIO, MIO->OnProgress, MIO->fAborting);
    IEInitProgressRecNoEventP(&MIO->fAborting, false, Silent);
    // Both records now point into this object. A copied frame would keep pointing at the first
    // one's Reason, which is why copying is deleted below.
    Rec.Reason = &Reason;
    Silent.Reason = &Reason;
  }
  // Does nothing after End. Otherwise an exception is leaving the writer before it reached End, so
  // the save is marked as aborted, the recorded reason is kept and the work is ended here.
  // DoFinishWork has to be guarded because an exception that leaves a destructor terminates the
  // program.
  ~TSaveFrame() {
    if (fDone) return;
    fMIO->fAborting = true;
    fMIO->fLastError.Note(Reason);
    try {
      fMIO->DoFinishWork();
    } catch (...) {
      // A failing notification cannot be reported while the first exception travels.
    }
  }
  TSaveFrame(const TSaveFrame&) = delete;
  TSaveFrame& operator=(const TSaveFrame&) = delete;
  void End() {
    // Set before DoFinishWork, so that a notification that throws from here does not make the
    // destructor finish the work a second time.
    fDone = true;
    // A stop without an exception also ends here. When no writer gave a reason, for example
    // because the user stopped the save, a general text stands in for it.
    if (fMIO->fAborting) fMIO->fLastError.Note(Reason.empty() ? "The save was stopped" : Reason);
    fMIO->DoFinishWork();
  }
  TProgressRec Rec;
  TProgressRec Silent;
  std::string Reason; // the first reason a writer recorded, or the text of what it raised

private:
  TVevozAdMIO* fMIO;
  bool fDone = false;
};

namespace {

std::string NoMultiWriterReason(int32_t Id) {
  // An id that is not in the format table still gives a usable message, such as "File type 77
  // cannot hold several images".
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(Id);
  return (info ? info->FullName : "File type " + std::to_string(Id)) + " cannot hold several images";
}

using TWriteFrame = std::function<void(int32_t k, int32_t N, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Silent)>;

// Copies a whole memory stream into Stream at its position.
void CopyOut(TMemoryStream& Mem, TStream* Stream) {
  // An empty memory stream writes nothing. A short write raises IEERR_WRITE, so a document that
  // was cut off does not pass for a finished save.
  if (Mem.Size() > 0 && Stream->Write(Mem.Memory(), Mem.Size()) != Mem.Size()) IERaise(IEERR_WRITE, 0);
}

} // namespace

std::vector<int32_t> TVevozAdMIO::SaveIndexes(bool SelectedOnly) const {
  // The selection may be empty even though the collection has images. The callers test the
  // returned list itself for that reason, not the image count.
  if (SelectedOnly && fMViewList) return MViewSelection(false);
  // Without a view there is no selection: every image goes.
  std::vector<int32_t> idx;
  for (int32_t i = 0; i < (fIEMBitmap ? fIEMBitmap->Count() : 0); ++i) idx.push_back(i);
  return idx;
}

// The saving frame: every frame copied out of the collection, its parameters told their index,
// then written by Write; After runs once the frames are done (also after a stop).
static void RunSaveFrames(TVevozAdMIO* MIO, const std::vector<int32_t>& Indexes, int32_t Id, TProgressRec& Rec,
                          TProgressRec& Silent, const TWriteFrame& Write) {
  const int32_t N = int32_t(Indexes.size());
  // The callers return early on an empty list, so N is at least 1 here. Progress after frame k is
  // k * per: four images report 0, 25, 50 and 75.
  const double per = 100.0 / N;
  auto bmp = std::make_unique<TIEBitmap>();
  for (int32_t k = 0; !MIO->Aborting() && k < N; ++k) {
    const int32_t Idx = Indexes[size_t(k)];
    TIOParams* p = MIO->GetParams(Idx);
    // The parameters are told the position within this save, not within the collection: saving
    // images 2 and 5 numbers them 0 and 1.
    p->SetImageIndex(k);
    // Writers may convert the pixel format of what they get, and they do it on this copy. The same
    // bitmap object is refilled for every frame, so a writer that needs the pixels after its call
    // must copy them, as the ICO writer does.
    MIO->CopyImageTo(Idx, bmp.get());
    bmp->SetDefaultDitherMethod(MIO->DefaultDitherMethod());
    // Has to follow CopyImageTo, because the bit depth is taken from the pixel format of the frame
    // just copied.
    if (GetGlobalSettings()->AutoSetBitDepth()) p->UpdateBitDepth(bmp->PixelFormat(), Id);
    try {
      Write(k, N, bmp.get(), p, Silent);
    } catch (const std::exception& e) {
      // Puts the text where Silent.Reason points, the Reason of the caller's TSaveFrame. The
      // exception then travels on, and the frame's destructor turns that text into LastError.
      IEFailReason(Silent, e.what());
      throw;
    }
    IEDoProgress(Rec, int32_t(k * per));
  }
}

// ---- General saving ----

int32_t TVevozAdMIO::SaveFormatFallback() const {
  // Picks a format when the caller named none: first from the extension of the last file name,
  // then from the file type of image 0. The second is asked only if the extension is unknown. A
  // known format that cannot be saved from a collection goes straight to TIFF.
  int32_t f = ExtensionToFileType(fLastFilename, false, false);
  if (f == iofUnknown && ParamsCount() > 0) {
    if (TIOParams* p = GetParams(0)) f = p->FileType();
  }
  return IEMIOCanSaveFileType(f) ? f : iofTIFF;
}

void TVevozAdMIO::SaveToFile(const std::string& FileName, int32_t FileFormat, bool SelectedOnly) {
  fLastError.Recorded([&] { SaveToFileFound(FileName, FileFormat, SelectedOnly); });
}

void TVevozAdMIO::SaveToFileFound(const std::string& FileName, int32_t FileFormat, bool SelectedOnly) {
  // A name of blanks only counts as missing. It is refused before any format is chosen or file
  // opened.
  if (Trim(FileName).empty()) {
    Fail("No file name");
    return;
  }
  int32_t f = FileFormat;
  if (f == iofUnknown) {
    // An explicit format wins over the extension. With iofUnknown, a name ending in .gif leads to
    // the GIF writer, and only an unrecognised extension reaches SaveFormatFallback.
    f = ExtensionToFileType(FileName, true, false);
    if (f == iofUnknown) f = SaveFormatFallback();
  }
  fAborting = false;
  switch (f) {
  case iofTIFF:
    return SaveToFileTIFF(FileName, SelectedOnly);
  case iofGIF:
    return SaveToFileGIF(FileName, SelectedOnly);
  case iofICO:
    return SaveToFileICO(FileName, SelectedOnly);
  case iofAVI:
    return SaveToFileAVI(FileName, std::string(), SelectedOnly, std::string());
  case iofPS:
    return SaveToFilePS(FileName, SelectedOnly);
  case iofPDF:
  // Both PDF ids lead to the same built-in writer; the plug-in id makes a difference only when
  // loading.
  case iofPDFPlugIn:
    return SaveToFilePDF(FileName, SelectedOnly);
  case iofDCX:
    return SaveToFileDCX(FileName, SelectedOnly);
  case iofDICOM:
    return SaveToFileDICOM(FileName, SelectedOnly);
  default:
    Fail(NoMultiWriterReason(f));
  }
}

void TVevozAdMIO::SaveToStream(TStream* Stream, int32_t FileFormat, bool SelectedOnly) {
  fLastError.Recorded([&] { SaveToStreamFound(Stream, FileFormat, SelectedOnly); });
}

void TVevozAdMIO::SaveToStreamFound(TStream* Stream, int32_t FileFormat, bool SelectedOnly) {
  // A stream has no name to take an extension from, so an unknown format goes directly to the
  // fallback.
  const int32_t f = FileFormat != iofUnknown ? FileFormat : SaveFormatFallback();
  fAborting = false;
  switch (f) {
  case iofTIFF:
    return SaveToStreamTIFF(Stream, SelectedOnly);
  case iofGIF:
    return SaveToStreamGIF(Stream, SelectedOnly);
  case iofICO:
    return SaveToStreamICO(Stream, SelectedOnly);
  case iofPS:
    return SaveToStreamPS(Stream, SelectedOnly);
  case iofPDF:
  case iofPDFPlugIn:
    return SaveToStreamPDF(Stream, SelectedOnly);
  case iofDCX:
    return SaveToStreamDCX(Stream, SelectedOnly);
  case iofDICOM:
    return SaveToStreamDICOM(Stream, SelectedOnly);
  default:
    Fail(NoMultiWriterReason(f));
  }
}

// Common path of the file savers built on a stream writer: it opens a TIESafeSaveFile, lets Save
// write to its stream, and commits at the end. An exception from Save skips the commit as well.
// Save must report a failure through fAborting or by throwing, because nothing else is looked at
// here apart from the size.
void TVevozAdMIO::SaveFileWith(const std::string& FileName, const std::function<void(TStream*)>& Save) {
  fLastError.Recorded([&] {
    fAborting = false;
    TIESafeSaveFile file(FileName);
    Save(file.Stream());
    // A failed or stopped save keeps the old file, and so does a save with nothing to write.
    if (!fAborting && file.Stream()->Size() > 0) file.Commit();
  });
}

// Shared by the writers: the checks of the frame, then the frames.
#define IE_MIO_SAVE_PROLOGUE(SelectedOnly)              \
  fAborting = false;                                    \
  fLastError.Clear();                                   \
  if (!HasContainer()) {                                \
    Fail("There is no image collection to save");      \
    DoFinishWork();                                     \
    return;                                             \
  }                                                     \
  const std::vector<int32_t> indexes = SaveIndexes(SelectedOnly); \
  if (indexes.empty()) {                                \
    Fail("There is no image to save");                  \
    DoFinishWork();                                     \
    return;                                             \
  }                                                     \
  TSaveFrame frame(this);                               \
  const int64_t start = Stream->Position()

// ---- TIFF ----

void TVevozAdMIO::SaveToFileTIFF(const std::string& FileName, bool SelectedOnly) {
  SaveFileWith(FileName, [&](TStream* s) { SaveToStreamTIFF(s, SelectedOnly); });
}

void TVevozAdMIO::SaveToStreamTIFF(TStream* Stream, bool SelectedOnly) {
  // The macro may return from this method. Otherwise it declares indexes, frame and start for the
  // code that follows, and it expects a parameter called Stream. As frame is a local variable, its
  // destructor covers every exception thrown from here on, and each normal path has to reach
  // frame.End().
  IE_MIO_SAVE_PROLOGUE(SelectedOnly);
  // Pages are linked into a structure that starts at position 0: it is built in memory and
  // copied to the stream's position.
  TMemoryStream mem;
  RunSaveFrames(this, indexes, iofTIFF, frame.Rec, frame.Silent,
                [&](int32_t k, int32_t, TIEBitmap* B, TIOParams* P, TProgressRec& R) {
                  // WriteTIFFStream gets the document from its beginning for each page. The flag k
                  // > 0 separates the first page, which creates the document, from the later ones,
                  // which are added to it.
                  mem.SetPosition(0);
                  WriteTIFFStream(&mem, k > 0, B, P, R);
                });
  // RunSaveFrames returns normally after a stop, so a caller's stream then receives the pages
  // built so far. A file does not, because SaveFileWith skips the commit when fAborting is set.
  Stream->SetPosition(start);
  CopyOut(mem, Stream);
  frame.End();
}

// ---- GIF ----

void TVevozAdMIO::SaveToFileGIF(const std::string& FileName, bool SelectedOnly) {
  SaveFileWith(FileName, [&](TStream* s) { SaveToStreamGIF(s, SelectedOnly); });
  // Works on the file by name, so it has to wait until SaveFileWith has committed it. A stopped
  // save or an empty collection leaves whatever file is there untouched.
  if (!fAborting && fIEMBitmap && fIEMBitmap->Count() > 0) UpdateGIFFileHeader(FileName, 0, 0, 0);
}

void TVevozAdMIO::SaveToStreamGIF(TStream* Stream, bool SelectedOnly) {
  IE_MIO_SAVE_PROLOGUE(SelectedOnly);
  RunSaveFrames(this, indexes, iofGIF, frame.Rec, frame.Silent,
                [&](int32_t k, int32_t, TIEBitmap* B, TIOParams* P, TProgressRec& R) {
                  // A fully opaque alpha channel would only cost a transparent colour.
                  B->HasAlphaChannel(true);
                  // Both calls get the stream at the start of the GIF, not at its end. Using start
                  // instead of 0 keeps any data the caller wrote before the GIF in place.
                  Stream->SetPosition(start);
                  if (k == 0)
                    WriteGIFStream(Stream, B, P, R);
                  else
                    InsertGIFFrameToStream(Stream, B, P, R);
                });
  frame.End();
}

// ---- ICO ----

void TVevozAdMIO::SaveToFileICO(const std::string& FileName, bool SelectedOnly) {
  SaveFileWith(FileName, [&](TStream* s) { SaveToStreamICO(s, SelectedOnly); });
}

void TVevozAdMIO::SaveToStreamICO(TStream* Stream, bool SelectedOnly) {
  IE_MIO_SAVE_PROLOGUE(SelectedOnly);
  // Every image is gathered with a copy of its parameters, then one icon is written.
  std::vector<std::unique_ptr<TIEBitmap>> bitmaps;
  // Runs parallel to bitmaps: entry i of both belongs to the same icon image, so the two must be
  // filled together.
  std::vector<std::unique_ptr<TIOParams>> params;
  RunSaveFrames(this, indexes, iofICO, frame.Rec, frame.Silent,
                [&](int32_t k, int32_t, TIEBitmap* B, TIOParams* P, TProgressRec&) {
                  // B is refilled by RunSaveFrames for the next image, and the icon is written
                  // only after the last one. Without its own copy, each entry would end up showing
                  // the same picture.
                  auto b = std::make_unique<TIEBitmap>();
                  b->AssignEx(B, false);
                  auto p = std::make_unique<TIOParams>(nullptr);
                  p->Assign(P);
                  p->SetImageIndex(k);
                  bitmaps.push_back(std::move(b));
                  params.push_back(std::move(p));
                });
  std::vector<TIEICOImage> images;
  // TIEICOImage gets plain pointers, so bitmaps and params must stay alive and unchanged until
  // WriteMultiICOStream has returned.
  for (size_t i = 0; i < bitmaps.size(); ++i) images.push_back(TIEICOImage{bitmaps[i].get(), params[i].get()});
  // The list is empty when the save was stopped before the first image; in that case nothing is
  // written.
  if (!images.empty()) {
    Stream->SetPosition(start);
    WriteMultiICOStream(Stream, images, frame.Silent);
  }
  frame.End();
}

// ---- DCX ----

void TVevozAdMIO::SaveToFileDCX(const std::string& FileName, bool SelectedOnly) {
  SaveFileWith(FileName, [&](TStream* s) { SaveToStreamDCX(s, SelectedOnly); });
}

void TVevozAdMIO::SaveToStreamDCX(TStream* Stream, bool SelectedOnly) {
  IE_MIO_SAVE_PROLOGUE(SelectedOnly);
  // The page table lives at position 0 of the document: built in memory, then copied.
  TMemoryStream mem;
  RunSaveFrames(this, indexes, iofDCX, frame.Rec, frame.Silent,
                [&](int32_t, int32_t, TIEBitmap* B, TIOParams* P, TProgressRec& R) {
                  // Rewound for every page, as in the TIFF writer. No first-page flag is passed
                  // here, so the call is the same for the first page and the later ones.
                  mem.SetPosition(0);
                  WriteDCXStream(&mem, B, P, R);
                });
  Stream->SetPosition(start);
  CopyOut(mem, Stream);
  frame.End();
}

// ---- DICOM ----

void TVevozAdMIO::SaveToFileDICOM(const std::string& FileName, bool SelectedOnly) {
  SaveFileWith(FileName, [&](TStream* s) { SaveToStreamDICOM(s, SelectedOnly); });
}

void TVevozAdMIO::SaveToStreamDICOM(TStream* Stream, bool SelectedOnly) {
  IE_MIO_SAVE_PROLOGUE(SelectedOnly);
  (void)start;
  // Opened by the first frame and closed below on both the normal and the throwing path. It is
  // declared outside the try so that the catch block can reach it.
  TIEDicomWriteContext* writer = nullptr;
  int32_t width = 0, height = 0, bps = 0, spp = 0;
  try {
    RunSaveFrames(this, indexes, iofDICOM, frame.Rec, frame.Silent,
                  [&](int32_t k, int32_t N, TIEBitmap* B, TIOParams* P, TProgressRec& R) {
                    // Frames in other formats are refused, not converted as in the PostScript and
                    // PDF writers. The exception also ends the save when only a later frame has an
                    // unsupported format.
                    const TIEPixelFormat pf = B->PixelFormat();
                    if (pf != ie1g && pf != ie8g && pf != ie16g && pf != ie24RGB && pf != ie32f)
                      throw EIEException("Unsupported pixel format");
                    int32_t b = 0, s = 0;
                    IEPixelFormatToBPSSPP(pf, b, s);
                    // The first frame fixes size, bits per sample and samples per pixel for the
                    // whole document. They go into its parameters before BeginDICOMStream, which
                    // receives those parameters and the frame count N. If the first frame is 512 x
                    // 512 and the second 512 x 256, the second one throws.
                    if (k == 0) {
                      width = B->Width();
                      height = B->Height();
                      bps = b;
                      spp = s;
                      P->SetBitsPerSample(bps);
                      P->SetSamplesPerPixel(spp);
                      P->SetWidth(width);
                      P->SetHeight(height);
                      writer = BeginDICOMStream(Stream, P, P->DICOM_ContainsImage() ? N : 0, R, true);
                    } else if (B->Width() != width || B->Height() != height) {
                      throw EIEException("DICOM saving: Frame sizes do not match");
                    } else if (b != bps || s != spp) {
                      throw EIEException("DICOM saving: Frame pixel formats do not match");
                    }
                    WriteDICOMFrame(writer, B);
                  });
  } catch (...) {
    // Closes the context and lets the exception go on to the destructor of frame, which ends the
    // save. By then RunSaveFrames has recorded the message.
    EndDICOMStream(writer);
    throw;
  }
  EndDICOMStream(writer);
  frame.End();
}

// ---- PostScript and PDF ----

void TVevozAdMIO::SaveToFilePS(const std::string& FileName, bool SelectedOnly) {
  SaveFileWith(FileName, [&](TStream* s) { SaveToStreamPS(s, SelectedOnly); });
}

void TVevozAdMIO::SaveToStreamPS(TStream* Stream, bool SelectedOnly) {
  IE_MIO_SAVE_PROLOGUE(SelectedOnly);
  Stream->SetPosition(start);
  std::unique_ptr<TIEPSContext> ps;
  RunSaveFrames(this, indexes, iofPS, frame.Rec, frame.Silent,
                [&](int32_t, int32_t, TIEBitmap* B, TIOParams* P, TProgressRec& R) {
                  // Pages are handed over as 1-bit or 24-bit RGB only; an 8-bit grey image, for
                  // instance, is widened to RGB first. The change is made to the copy of the
                  // image, not to the collection.
                  if (B->PixelFormat() != ie1g && B->PixelFormat() != ie24RGB) B->SetPixelFormat(ie24RGB);
                  // The header (title, paper) is the first page's.
                  if (!ps) ps = BeginPSStream(Stream, P);
                  AddPSPage(ps.get(), Stream, B, P, R);
                });
  EndPSStream(ps.get(), Stream);
  frame.End();
}

void TVevozAdMIO::SaveToFilePDF(const std::string& FileName, bool SelectedOnly) {
  SaveFileWith(FileName, [&](TStream* s) { SaveToStreamPDF(s, SelectedOnly); });
}

void TVevozAdMIO::SaveToStreamPDF(TStream* Stream, bool SelectedOnly) {
  IE_MIO_SAVE_PROLOGUE(SelectedOnly);
  Stream->SetPosition(start);
  TIEPDFBuilder builder;
  // Borrowed from the collection and used again after the last frame, so the first image's
  // parameters must still exist then.
  TIOParams* first = nullptr;
  RunSaveFrames(this, indexes, iofPDF, frame.Rec, frame.Silent,
                [&](int32_t, int32_t, TIEBitmap* B, TIOParams* P, TProgressRec& R) {
                  if (B->PixelFormat() != ie1g && B->PixelFormat() != ie24RGB) B->SetPixelFormat(ie24RGB);
                  if (!first) first = P;
                  // The builder gathers the pages, and the stream is written only once they are
                  // all in. A stopped PDF save therefore adds nothing to the stream, while the
                  // PostScript writer has already sent its finished pages.
                  builder.AddPageWithImage(B, P, R);
                });
  // The document information is the first page's.
  if (!fAborting && first)
    builder.SaveToStream(Stream, first->PDF_Title(), first->PDF_Author(), first->PDF_Subject(), first->PDF_Keywords(),
                         first->PDF_Creator(), first->PDF_Producer(), 0);
  frame.End();
}

// ---- AVI ----

void TVevozAdMIO::SaveToFileAVI(const std::string& FileName, const std::string& Codec, bool SelectedOnly,
                                const std::string& WavFilename) {
  if (!HasContainer()) return;
  const std::vector<int32_t> indexes = SaveIndexes(SelectedOnly);
  if (indexes.empty()) return;
  SetProgressTask(ietSaving);
  TProgressRec rec = IEInitProgressRec(this, OnProgress, fAborting);
  const double per = 100.0 / double(indexes.size());
  TVevozAdIO io;
  // The sample format is copied from image 0 before the file is created, also when a selection
  // starts at a later image.
  if (TIOParams* first = GetParams(0)) {
    io.Params()->SetBitsPerSample(first->BitsPerSample());
    io.Params()->SetSamplesPerPixel(first->SamplesPerPixel());
  }
  // The frame rate follows image 0's delay (milliseconds a frame); a delay under 1 ms counts as 1.
  const double delay = std::max(1.0, fIEMBitmap->GetImageDelayTime(0));
  // A delay of 40 ms gives 1000 / 40 = 25 frames a second. A delay of 0 is raised to 1, which
  // gives 1000 and avoids a division by zero.
  fAborting = io.CreateAVIFile(FileName, 1000.0 / delay, Codec, WavFilename) != ieaviOK;
  if (fAborting) return;
  for (size_t k = 0; k < indexes.size() && !fAborting; ++k) {
    TIEBitmap* b = GetImageBitmap(indexes[k], false);
    // The component only borrows the bitmap. It is detached before ReleaseImageBitmap on both
    // paths below, so that it does not hold on to an image the collection has taken back.
    io.SetAttachedIEBitmap(b);
    try {
      io.SaveToAVI();
    } catch (...) {
      io.SetAttachedIEBitmap(nullptr);
      ReleaseImageBitmap(indexes[k]);
      throw;
    }
    io.SetAttachedIEBitmap(nullptr);
    ReleaseImageBitmap(indexes[k]);
    // Counts the frame just written, so five images report 20, 40, 60, 80 and 100, whereas
    // RunSaveFrames starts at 0.
    IEDoProgress(rec, int32_t(double(k + 1) * per));
  }
  io.CloseAVIFile();
}

// ---- PDF loading ----

bool TVevozAdMIO::LoadFromFilePDF(const std::string& FileName, int32_t Width, int32_t Height,
                                  const std::string& Password) {
  return LoadFileWith(FileName, [&](TStream* s) { return LoadFromStreamPDF(s, Width, Height, Password); });
}

bool TVevozAdMIO::LoadFromStreamPDF(TStream* Stream, int32_t Width, int32_t Height, const std::string& Password) {
  if (!HasContainer()) {
    fAborting = true;
    return false;
  }
  // Readers are tried in a fixed order: the PDF plug-in, then the Magick reader, then the built-in
  // renderer. An entry without a ReadFunction counts as absent.
  const TIEFileFormatInfo* entry = IEFindFileFormatInfo(iofPDFPlugIn);
  if (!entry || !entry->ReadFunction) entry = IEFindFileFormatInfo(iofMagickPDF);
  if (!entry || !entry->ReadFunction) {
    // The built-in renderer: each page at the asked size on white.
    TFrameSource src;
    src.Id = iofPDF;
    src.CountFrames = [&Password](TStream* S) { return IEPDFPageCount(S, Password); };
    // The lambda refers to the arguments of this method. That holds because LoadFrames uses src
    // before this method returns; src must not be kept for later.
    src.ReadFrame = [&](TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& R, std::unique_ptr<TIEMask>&,
                        int32_t&) {
      // ImageIndex selects the page, so it has to be set in the parameters before each read. The
      // page count and paper size come back with the rendered page and are stored below.
      const TIEPDFPageInfo info = IEPDFRenderPage(S, P->ImageIndex(), Width, Height, Password, clWhite, B, P);
      if (info.Width < 1) IEFail(R, "PDF: the page cannot be rendered");
      P->SetImageCount(info.PageCount);
      P->SetPDF_PaperWidth(info.PaperWidth);
      P->SetPDF_PaperHeight(info.PaperHeight);
    };
    return LoadFrames(Stream, src);
  }
  TFrameSource src;
  src.Id = entry->FileType;
  src.CountFrames = [&Password](TStream* S) { return IEGetPDFPageCount(S, Password); };
  src.ReadFrame = [&](TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& R, std::unique_ptr<TIEMask>&,
                      int32_t&) {
    // The wanted size is passed on only when both sides are at least 1. With 800 x 0 neither value
    // is set and the reader is given no size at all.
    if (Width >= 1 && Height >= 1) {
      P->Dict()->Insert("PDF:DesiredWidth", Width);
      P->Dict()->Insert("PDF:DesiredHeight", Height);
    }
    if (!Password.empty()) P->Dict()->Insert("PDF:Password", Password);
    entry->ReadFunction(S, B, P, R, false);
  };
  return LoadFrames(Stream, src);
}

// ---- Videos ----

int64_t TVevozAdMIO::StoredFrameBytes(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat, bool HasAlpha) const {
  // Gives the bytes one stored frame takes, for the room checks made before frames are read. A
  // virtual collection, or none at all, counts as 0. With a view the figure is the view's own, and
  // otherwise a negative size is raised to 0.
  if (!fIEMBitmap || fIEMBitmap->IsVirtual()) return 0;
  if (fMViewList) return fMViewList->MViewStoredBytes(Width, Height, PixelFormat);
  return std::max<int64_t>(
      TIEVirtualImageList::ImageDataSize(Width, Height, IEBitsPerPixel(PixelFormat), PixelFormat, HasAlpha), 0);
}

bool TVevozAdMIO::LoadFromFileAVI(const std::string& FileName) {
  fAborting = false;
  if (!HasContainer()) {
    DoFinishWork();
    return false;
  }
  SetProgressTask(ietLoading);
  // Declared outside the loading lambda because the reader reference and the callbacks in src all
  // lead back to it. It has to outlive the LoadFileWith call.
  TIEAviFrames frames;
  const TIEAviReader& reader = frames.Reader();
  // Separates two kinds of failure: a video that cannot be decoded ends the load with its reason,
  // while a file that is no AVI at all gets a second chance with the media loader below.
  bool video = false;
  bool loaded = false;
  try {
    loaded = LoadFileWith(FileName, [&](TStream* s) {
    std::string why;
    const bool opened = frames.Open(s, FileName, why);
    // A video whose frames neither reader decodes fails with the reason; it is a video all the same.
    video = opened || frames.Undecodable();
    if (!opened) {
      if (video) {
        Fail(why);
        DoFinishWork();
      }
      return false;
    }
    TFrameSource src;
    src.Id = iofAVI;
    src.Name = "AVI";
    src.CountFrames = [&](TStream*) { return frames.FrameCount(); };
    // Our reader gives 1-bit frames as ie1g; every other frame is ie24RGB.
    const TIEPixelFormat format = !frames.ThroughMediaReader() && reader.BitCount() == 1 ? ie1g : ie24RGB;
    // Runs before any frame is decoded. It checks the frame count and size the file declares
    // against the room available, so that an oversized video is refused early.
    src.BeforeFrames = [&](TIEFrameLoadRoom& Room, int32_t Count) {
      return Room.Check(Count, reader.Width(), reader.Height(),
                        StoredFrameBytes(reader.Width(), reader.Height(), format));
    };
    src.ReadFrame = [&](TStream*, TIEBitmap* B, TIOParams* P, TProgressRec& R, std::unique_ptr<TIEMask>&, int32_t&) {
      // The parameters are filled only for a frame that was really read.
      if (frames.ReadFrame(P->ImageIndex(), B, R)) reader.DescribeFrame(B, P);
    };
    src.Describe = [&](int32_t Idx, TIOParams*) {
      fIEMBitmap->SetImageDelayTime(Idx, double(IETrunc(reader.FrameDelayTime())));
    };
    return LoadFrames(s, src);
  });
  } catch (const EIEException&) {
    return false; // a file that cannot be opened: Aborting and LastError are set, the work ended
  }
  if (video) return loaded;
  // A file that is no AVI video goes to the media loader; this load still fails.
  fAborting = true;
  LoadFromMediaFile(FileName);
  return false;
}

bool TVevozAdMIO::LoadFromMediaFile(const std::string& FileName) {
  if (!HasContainer()) return false;
  fAborting = false;
  fLastError.Clear();
  fLastFilename = FileName;
  SetProgressTask(ietLoading);
  TVevozAdIO io;
  const int32_t count = io.OpenMediaFile(FileName);
  // A count of 0 or less is a failure. It also keeps the loop below from running, so the progress
  // formula does not divide by zero.
  if (count <= 0) Fail(io.LastError());
  // The frames the file claims must fit before the first one is read.
  TIEFrameLoadRoom room("Media file", fIEMBitmap);
  if (!fAborting) {
    const int32_t w = io.Params()->Width(), h = io.Params()->Height();
    // This first check uses the size the component reports for the whole file. Each frame is
    // measured again with room.Take once decoded, since its real size and pixel format are known
    // only then.
    const std::string refused = room.Check(count, w, h, StoredFrameBytes(w, h, ie24RGB));
    if (!refused.empty()) Fail(refused);
  }
  // Moves up by one with each stored frame, which keeps the frames in file order. Frames stored
  // before a failure remain in the collection.
  int32_t at = InsertPosition();
  for (int32_t i = 0; i < count && !fAborting; ++i) {
    if (!io.LoadFromMediaFile(i)) {
      Fail(io.LastError());
      break;
    }
    TIEBitmap* frame = io.IEBitmap();
    const int32_t w = frame->Width(), h = frame->Height();
    if (const std::string refused = room.Take(i, w, h, StoredFrameBytes(w, h, frame->PixelFormat()));
        !refused.empty()) {
      Fail(refused);
      break;
    }
    // The blank entry has to exist before the picture, parameters and delay can be stored at its
    // index. FireImageLoaded comes last, so that its handlers see the complete image.
    InsertBlank(at);
    StoreImage(at, io.IEBitmap());
    GetParams(at)->Assign(io.Params());
    fIEMBitmap->SetImageDelayTime(at, io.Params()->MEDIAFILE_FrameDelayTime());
    FireImageLoaded(at);
    ++at;
    // The product is computed in 64 bits, because i + 1 = 30,000,000 times 100 is 3,000,000,000,
    // which is more than an int32_t holds.
    if (OnProgress) OnProgress(this, int32_t(int64_t(i + 1) * 100 / count));
  }
  DoFinishWork();
  return !fAborting;
}
