#pragma once
// Content detection, page counts and two file-level helpers.
//
// Detection finds a file-type id from the first bytes of a stream. It never raises and never
// moves the stream position: every test reads from the starting position and the position is
// set back after each test and at the end. Results are the ids of the format registry
// (io/file_formats.h); 0 means unknown.
//
// The content tests and counters of the codecs are reached through TIEDetectionHooks, which each
// codec fills in when it registers at start-up. A content test that no codec has installed yet
// counts as "no match", so the formats that are present are still told apart; a counter or
// file operation that is missing is a missing service (the library was not started). After the
// codecs' tests, the exact signature of any registered format (TIFF, PNG, DICOM, Targa footer,
// JPEG 2000, PSD, camera raw headers, BMP, ...) still names its format, whether its codec is
// installed or refused the file: such a file is never handed to the search for an embedded JPEG,
// and loading it reaches its own reader. Plug-in tests are asked after that; the built-in rows'
// tests are not asked a second time.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TStream;

struct TIEDetectionHooks {
  // Content tests, in the order detection asks them. Each restores the stream position.
  std::function<bool(TStream*)> TryHDPStream;
  std::function<bool(TStream*)> TryTIFFStream;
  std::function<bool(TStream*)> TryTIFFRawStream;
  std::function<bool(TStream*)> TryPNGStream;
  std::function<bool(TStream*)> TryDICOMStream;
  std::function<bool(TStream*)> TryICOStream;
  std::function<bool(TStream*)> TryCURStream;
  std::function<bool(TStream*)> TryTGAStream;
  std::function<bool(TStream*, bool RequireMagic)> TryPXMStream;
  std::function<bool(TStream*)> TryJP2Stream;
  std::function<bool(TStream*)> TryJ2KStream;
  std::function<bool(TStream*)> TryDCXStream;
  std::function<bool(TStream*)> TryWMFStream;
  std::function<bool(TStream*)> TryEMFStream;
  std::function<bool(TStream*)> TryPSDStream;
  std::function<bool(TStream*)> TryIEVStream;
  std::function<bool(TStream*)> IEIsLayersStream;
  std::function<bool(TStream*)> TryALLStream;
  // Position of the first FF D8 FF at or after the position (Search: within 150 bytes), or -1.
  std::function<int64_t(TStream*, bool Search)> FindJpegStart;
  std::function<bool(TStream*)> TryRAWStream;
  std::function<bool(TStream*, int32_t FileType)> TryWICStream;

  // Page and frame counters.
  std::function<int32_t(TStream*)> GetTIFFImageCount;
  std::function<int32_t(TStream*)> GetDCXImageCount;
  std::function<int32_t(TStream*)> GetICOImageCount;
  std::function<int32_t(TStream*)> GetCURImageCount;
  std::function<int32_t(const std::string& FileName)> GetDICOMFileImageCount;
  std::function<int32_t(const std::string& FileName)> GetWICFileImageCount;
  // Entries of a ZIP archive.
  std::function<int32_t(const std::string& FileName)> ZipEntryCount;
  // The PDF library's page count of a document (password as given).
  std::function<int32_t(TStream*, const std::string& Password)> PDFLibraryPageCount;
  // The page count that the PDF plug-in (iofPDFPlugIn) reports through the image parameters.
  std::function<int32_t(TStream*, const std::string& Password)> PDFPlugInPageCount;
  std::function<int32_t(TStream*)> ImageMagickImageCount;

  // File operations.
  // Frames kept after removing frame Index (-1 with Save false: only counts).
  std::function<int32_t(const std::string& FileName, int32_t Index, bool Save)> DeleteGIFFileFrame;
  // The pages of a TIFF stream copied to another but those of Drop (ascending); the kept count, or
  // -1 when In holds no TIFF.
  std::function<int32_t(TStream* In, TStream* Out, const std::vector<int32_t>& Drop)> CopyTIFFPages;
  // One quality estimate per quantisation table of a JPEG stream.
  std::function<int32_t(TStream*, std::vector<int32_t>& Qualities)> EstimateJpegQuality;
};

// The hooks; filled by the codecs at start-up, read afterwards.
TIEDetectionHooks& IEDetectionHooks();

// The format of the stream's content from its position; iofUnknown when unknown.
int32_t FindFileFormatFromContent(TStream* Stream);
// The format of a file: Mode 0 content only, 1 content must agree with the extension, 2 the
// extension as fallback. iofUnknown for an empty name or a missing file; a file that cannot be
// opened or read counts as unknown content.
int32_t FindFileFormat(const std::string& FileName, int32_t Mode = 0);

// True when the stream starts with "RIFF", a 4-byte size and "AVI ". Position restored.
bool TryAVIStream(TStream* Stream);
// The camera-header test of detection (Canon, Fuji, Minolta, Olympus and similar headers).
// Position restored.
bool TryCameraRAWHeader(TStream* Stream);

// Pages or frames of a file (1 for single-image formats, 0 when nothing can open it).
int32_t IEFileImageCount(const std::string& FileName);
// Counters on a file name: open the file for reading and count through the format's counter.
// Errors opening the file raise EIEException.
int32_t IEGetTIFFFileImageCount(const std::string& FileName);
int32_t IEGetDCXFileImageCount(const std::string& FileName);
int32_t IEGetICOFileImageCount(const std::string& FileName);
int32_t IEGetCURFileImageCount(const std::string& FileName);
// 0 when the GIF frame counter fails.
int32_t IEGetGIFFileImageCount(const std::string& FileName);

// Pages of a PDF document: through the PDF library or plug-in when present, else by scanning the
// text for the page-tree root ("/Type /Pages" without "/Parent") and its "/Count ". The scan
// answers 0 when no such dictionary is found, when a dictionary has no closing ">>", or when the
// count is not a number followed by a blank. Position restored (except by the PDF library).
int32_t IEGetPDFPageCount(TStream* Stream, const std::string& Password = std::string());
int32_t IEGetPDFFilePageCount(const std::string& FileName, const std::string& Password = std::string());

// Remove one GIF frame / TIFF page from a file; the frames or pages kept.
int32_t IEDeleteGIFFrame(const std::string& FileName, int32_t Index);
int32_t IEDeleteTIFFPage(const std::string& FileName, int32_t Index);

// The mean quality estimate over the quantisation tables of a JPEG stream or file (integer
// division); -1 when no table is found.
int32_t IEEstimateJpegQuality(TStream* Stream);
int32_t IEEstimateJpegFileQuality(const std::string& FileName);
