// Metadata injection: the component's parameters into JPEG, TIFF and DICOM files and streams
// without touching the image data. Files are rewritten beside themselves and renamed over.
#include <memory>

#include "codecs/extra/dicom.h"
#include "codecs/jpeg_tools.h"
#include "codecs/tiff_write.h"
#include "core/ie_streams.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "components/vevozad_io_internal.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/streams.h"

// Reads the whole file into memory, lets Inject write the new JPEG to a second memory stream, and
// touches the disk only when Inject returns true. A false result therefore leaves the file as it
// was.
bool TVevozAdIO::InjectJpegFile(const std::string& FileName,
                                const std::function<bool(TStream*, TStream*, TProgressRec&)>& Inject) {
  SetAborting(false);
  TIEOpProgress op(this);
  // Armed before the start notification and the file read, so an exception from either still sends
  // the finish notification.
  TIEFinishGuard fin(this, ieftAfterOther);
  DoWorkStart(ieftBeforeOther);
  TMemoryStream in, out;
  in.LoadFromFile(FileName);
  in.SetPosition(0);
  const bool ok = Inject(&in, &out, op.Rec);
  if (ok) {
    TIESafeSaveFile file(FileName);
    file.WriteAll(out.Memory(), out.Size());
    file.Commit();
  }
  fin.Finish();
  return ok;
}

bool TVevozAdIO::InjectJpegIPTC(const std::string& FileName) {
  return InjectJpegFile(FileName, [&](TStream* in, TStream* out, TProgressRec& rec) {
    return InjectJpegIptcMarker(in, out, Params()->IPTC_Info(), rec);
  });
}

bool TVevozAdIO::InjectJpegEXIF(const std::string& FileName) {
  return InjectJpegFile(FileName, [&](TStream* in, TStream* out, TProgressRec& rec) {
    return InjectJpegExifMarker(in, out, Params(), rec);
  });
}

// The stream forms send no notifications and leave Aborting alone. Neither stream is rewound here,
// so the caller positions both.
bool TVevozAdIO::InjectJpegIPTCStream(TStream* InputStream, TStream* OutputStream) {
  TProgressRec rec;
  return InjectJpegIptcMarker(InputStream, OutputStream, Params()->IPTC_Info(), rec);
}

bool TVevozAdIO::InjectJpegEXIFStream(TStream* InputStream, TStream* OutputStream) {
  TProgressRec rec;
  return InjectJpegExifMarker(InputStream, OutputStream, Params(), rec);
}

// Input and output may be the same name because the new file is built beside the old one and takes
// its place only at Commit.
bool TVevozAdIO::InjectTIFFEXIF(const std::string& FileName, int32_t PageIndex) {
  return InjectTIFFEXIF(FileName, FileName, PageIndex);
}

bool TVevozAdIO::InjectTIFFEXIF(const std::string& InputFileName, const std::string& OutputFileName,
                                int32_t PageIndex) {
  TIEWideFileStream in(InputFileName, fmOpenRead | fmShareDenyWrite);
  TIESafeSaveFile out(OutputFileName);
  // Returning before Commit drops the new file, so an existing output keeps its content when the
  // tags cannot be injected.
  if (!InjectTIFFExifTags(&in, out.Stream(), PageIndex, Params())) return false;
  out.Commit();
  return true;
}

bool TVevozAdIO::InjectTIFFEXIF(TStream* InputStream, TStream* OutputStream, int32_t PageIndex) {
  return InjectTIFFExifTags(InputStream, OutputStream, PageIndex, Params());
}

bool TVevozAdIO::InjectDICOMTags(const std::string& FileName) { return InjectDICOMTags(FileName, FileName); }

bool TVevozAdIO::InjectDICOMTags(const std::string& InputFileName, const std::string& OutputFileName) {
  TIEWideFileStream in(InputFileName, fmOpenRead | fmShareDenyWrite);
  // An empty input raises instead of returning false, and does so before the output is opened.
  if (in.Size() == 0) IERaise(IEERR_READ, 0);
  in.SetPosition(0);
  // A copy beside the output replaces it in one rename, also when it is the input itself.
  TIESafeSaveFile out(OutputFileName);
  // The component's tags are passed on only if its parameters are marked as holding DICOM tags;
  // otherwise the injector gets a null pointer.
  TIEDicomTags* tags = Params()->ContainsInfo().Contains(ierDicomTags) ? Params()->DICOM_Tags() : nullptr;
  if (!DicomInjectTagsStream(&in, tags, out.Stream())) return false;
  // Only an EIEException from Commit becomes a false result. Exceptions raised earlier, such as
  // the one for an empty input, still reach the caller.
  try {
    out.Commit();
  } catch (const EIEException&) {
    return false;
  }
  return true;
}

// Chooses the tags as the file form does, but has no check for an empty input and no commit step.
bool TVevozAdIO::InjectDICOMTags(TStream* InputStream, TStream* OutputStream) {
  TIEDicomTags* tags = Params()->ContainsInfo().Contains(ierDicomTags) ? Params()->DICOM_Tags() : nullptr;
  return DicomInjectTagsStream(InputStream, tags, OutputStream);
}
