#pragma once
// The JPEG engine: one abstract interface through which the reader, the writer, the TIFF JPEG
// strips and the lossless transforms drive a JPEG library, and its implementations.
//
// TIENativeJPEG runs the linked libjpeg (API 62, libjpeg-turbo). Every library call goes through a
// thin wrapper: the library's fatal errors long-jump back into that wrapper (no C++ exception
// ever crosses the library), which then sets the caller's abort flag and raises EIEJpegException
// "JPEG Corrupted (#n)" or "Unsupported JPEG process (#61)", n being libjpeg's message code + 1
// (an empty or non-JPEG stream gives 54). An exception of the caller's stream inside a stream
// callback is carried across the library the same way and raised again by the wrapper.
// "Application transferred too few scanlines" (finishing before every row was read or written)
// raises nothing: the wrapper resets the record, as the library would at the end of an image, and
// only sets the abort flag (unless DisableAbortings detached it). Nothing more of that datastream
// is read or written, so a partial write gets no end-of-image marker. A datastream of more than
// kJpegMaxScans scans is refused as corrupt: each scan is a pass over the whole image, so a small
// file of repeated scans could otherwise keep the decoder busy for minutes.
//
// Colour order: the native engine hands RGB images out, and takes them in, as B, G, R (the order
// of ie24RGB pixels), whatever the file stores, so callers never swap samples themselves.
//
// TIELibJPEG stands for the external imaging engine library, which this system does not have:
// every operation raises EIEJpegException with the library-missing message.
//
// An engine object belongs to one caller (one thread) at a time.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

#include <jpeglib.h>

#include "platform/rtl/object.h"

class TStream;

// Colour spaces and DCT methods, with libjpeg's own values.
enum IEJ_COLOR_SPACE : int {
  IEJCS_UNKNOWN = 0,
  IEJCS_GRAYSCALE = 1,
  IEJCS_RGB = 2,
  IEJCS_YCbCr = 3,
  IEJCS_CMYK = 4,
  IEJCS_YCCK = 5
};
enum IEJ_DCT_METHOD : int { IEJDCT_ISLOW = 0, IEJDCT_IFAST = 1, IEJDCT_FLOAT = 2 };

// Options of a lossless transform. Transform codes: 0 none, 1 crop, 2 flip horizontal, 3 flip
// vertical, 4 transpose, 5 transverse, 6 rotate 90, 7 rotate 180, 8 rotate 270.
struct TIEJpegTransformInfo {
  int32_t transform = 0;
  int32_t trim = 0;
  int32_t force_grayscale = 0;
  uint32_t xoffs = 0, yoffs = 0, newwidth = 0, newheight = 0;
  int32_t num_components = 0;
  jvirt_barray_ptr* workspace_coef_arrays = nullptr;
};

// The lossless-transform module (workspace request, parameter adjustment, transformation) is
// installed by the JPEG stream tools; until it is, those three engine operations raise
// "... is not available yet".
struct TIEJpegTransformModule {
  std::function<void(j_decompress_ptr, TIEJpegTransformInfo*)> RequestWorkspace;
  std::function<jvirt_barray_ptr*(j_decompress_ptr, j_compress_ptr, jvirt_barray_ptr*, TIEJpegTransformInfo*)>
      AdjustParameters;
  std::function<void(j_decompress_ptr, j_compress_ptr, jvirt_barray_ptr*, TIEJpegTransformInfo*)> Execute;
};
TIEJpegTransformModule& IEJpegTransformModule();

// The message of a missing or outdated external engine library.
[[noreturn]] void IERaiseJpegLibraryMissing();

class TIEGenericJPEG : public TObject {
public:
  // ---- Decompression ----
  virtual void Decomp_AllocDecompStruct() = 0;
  virtual void Decomp_FreeDecompStruct() = 0;
  // Aborting: the caller's abort flag (may be null), set by every fatal library error.
  virtual void CreateErrorManager(bool* aborting) = 0;
  virtual void FreeErrorManager() = 0;
  virtual void Decomp_SetErrorManager() = 0;
  // Detaches the abort flag: later errors only raise.
  virtual void DisableAbortings() = 0;
  virtual int32_t GetNumWarnings() = 0;
  virtual int32_t GetErrMsgCode() = 0;
  virtual void Decomp_CreateDecompress() = 0;
  virtual void Decomp_DestroyDecompress() = 0;
  // Points the decompression at Stream, from its position. The source manager and its 64 KB
  // buffer are made on the first call and reused by later calls on the same record. A stream
  // that yields nothing at its start sets the abort flag; one that ends early yields an
  // end-of-image marker.
  virtual void Decomp_SetupReadStream(TStream* stream, bool* aborting) = 0;
  virtual void Decomp_CleanupReadStream() = 0;
  // Reads a datastream's header (requireImage false: a tables-only datastream is accepted). A
  // record left mid-image by an earlier stream (error, parameters only) is reset first; the
  // tables read so far are kept.
  virtual void Decomp_ReadHeader(bool requireImage) = 0;
  virtual void Decomp_SaveMarkers(int32_t markerCode, uint32_t lengthLimit) = 0;
  virtual void Decomp_StartDecompress() = 0;
  virtual int32_t Decomp_GetOutputWidth() = 0;
  virtual int32_t Decomp_GetOutputHeight() = 0;
  virtual int32_t Decomp_GetOutputComponents() = 0;
  virtual int32_t Decomp_GetOutputScanline() = 0;
  // Scanlines: an array of max_lines row pointers. Returns the rows read.
  virtual uint32_t Decomp_ReadScanlines(uint8_t** scanlines, uint32_t max_lines) = 0;
  virtual void Decomp_FinishDecompress() = 0;
  virtual void Decomp_SetOutColorSpace(IEJ_COLOR_SPACE colorSpace) = 0;
  virtual IEJ_COLOR_SPACE Decomp_GetOutColorSpace() = 0;
  virtual IEJ_COLOR_SPACE Decomp_GetJpegColorSpace() = 0;
  // Overrides the colour space the library took from the header (after Decomp_ReadHeader):
  // IEJCS_UNKNOWN with the same output space hands the components out as stored.
  virtual void Decomp_SetJpegColorSpace(IEJ_COLOR_SPACE colorSpace) = 0;
  virtual void Decomp_SetDCTMethod(IEJ_DCT_METHOD DCTMethod) = 0;
  virtual uint8_t Decomp_GetDensityUnit() = 0;
  virtual uint16_t Decomp_GetXDensity() = 0;
  virtual uint16_t Decomp_GetYDensity() = 0;
  virtual bool Decomp_GetProgressiveMode() = 0;
  virtual uint32_t Decomp_GetImageWidth() = 0;
  virtual uint32_t Decomp_GetImageHeight() = 0;
  virtual void Decomp_SetScale(uint32_t num, uint32_t den) = 0;
  // ---- Saved markers (a cursor over the markers kept while reading the header) ----
  virtual void Decomp_GetMarkerList() = 0;
  virtual uint8_t GetMarkerID() = 0;
  virtual const uint8_t* GetMarkerData() = 0;
  virtual uint32_t GetMarkerLength() = 0;
  virtual void GetMarkerNext() = 0;
  virtual bool HasMarkers() = 0;
  // ---- Compression ----
  virtual void Comp_AllocCompStruct() = 0;
  virtual void Comp_FreeCompStruct() = 0;
  virtual void Comp_SetErrorManager() = 0;
  virtual void Comp_CreateCompress() = 0;
  virtual void Comp_DestroyCompress() = 0;
  // A short write of Stream sets the abort flag (the library carries on).
  virtual void Comp_SetupWriteStream(TStream* stream, bool* aborting) = 0;
  virtual void Comp_CleanupWriteStream() = 0;
  virtual void Comp_SetImageWidth(int32_t imageWidth) = 0;
  virtual void Comp_SetImageHeight(int32_t imageHeight) = 0;
  virtual void Comp_SetInputComponents(int32_t inputComponents) = 0;
  virtual void Comp_SetInColorSpace(IEJ_COLOR_SPACE colorSpace) = 0;
  virtual void Comp_SetColorSpace(IEJ_COLOR_SPACE colorSpace) = 0;
  virtual void Comp_SetDefaults() = 0;
  virtual void Comp_SetDensityUnit(uint8_t densityUnit) = 0;
  virtual void Comp_SetXDensity(uint16_t XDensity) = 0;
  virtual void Comp_SetYDensity(uint16_t YDensity) = 0;
  virtual void Comp_SetDCTMethod(IEJ_DCT_METHOD DCTMethod) = 0;
  virtual void Comp_SetOptimizeCoding(bool optimizeCoding) = 0;
  virtual void Comp_SetSmoothingFactor(int32_t smoothingFactor) = 0;
  virtual void Comp_SetQuality(int32_t quality, bool baseline) = 0;
  virtual void Comp_SetSampleFactor(int32_t componentIndex, int32_t H, int32_t V) = 0;
  virtual void Comp_SetWriteJFIFHeader(bool writeJFIFHeader) = 0;
  virtual void Comp_SimpleProgression() = 0;
  virtual void Comp_StartCompress(bool writeAllTables) = 0;
  // The payload of one marker (at most 65533 bytes).
  virtual void Comp_WriteMarker(int32_t markerID, const void* markerPtr, uint32_t markerLength) = 0;
  virtual uint32_t Comp_GetNextScanlineIndex() = 0;
  virtual uint32_t Comp_WriteScanlines(uint8_t** scanlines, uint32_t maxLines) = 0;
  virtual void Comp_FinishCompress() = 0;
  // ---- Lossless transforms ----
  // Option 0 none, 1 comments, 2 all APPn and comments.
  virtual void JCopyMarkersSetup(int32_t option) = 0;
  virtual void CreateTransformOption(int32_t transform, bool trim, bool forceGrayscale, uint32_t xoffs,
                                     uint32_t yoffs, uint32_t newWidth, uint32_t newHeight) = 0;
  virtual void FreeTransformOption() = 0;
  virtual void JTransformRequestWorkspace() = 0;
  virtual void* ReadCoefficients() = 0;
  virtual void CopyCritialParameters() = 0;
  virtual void* JTransformAdjustParameters(void* sourceCoefArrays) = 0;
  virtual void WriteCoefficients(void* destCoefArrays) = 0;
  virtual void JCopyMarkersExecute(int32_t copyOption) = 0;
  virtual void JTransformExecuteTransformation(void* sourceCoefArrays) = 0;
};

struct TIEJpegErrorMgr;
struct TIEJpegStreamSourceMgr;
struct TIEJpegStreamDestMgr;

class TIENativeJPEG : public TIEGenericJPEG {
public:
  TIENativeJPEG();
  ~TIENativeJPEG() override;
  TIENativeJPEG(const TIENativeJPEG&) = delete;
  TIENativeJPEG& operator=(const TIENativeJPEG&) = delete;

  void Decomp_AllocDecompStruct() override;
  void Decomp_FreeDecompStruct() override;
  void CreateErrorManager(bool* aborting) override;
  void FreeErrorManager() override;
  void Decomp_SetErrorManager() override;
  void DisableAbortings() override;
  int32_t GetNumWarnings() override;
  int32_t GetErrMsgCode() override;
  void Decomp_CreateDecompress() override;
  void Decomp_DestroyDecompress() override;
  void Decomp_SetupReadStream(TStream* stream, bool* aborting) override;
  void Decomp_CleanupReadStream() override;
  void Decomp_ReadHeader(bool requireImage) override;
  void Decomp_SaveMarkers(int32_t markerCode, uint32_t lengthLimit) override;
  void Decomp_StartDecompress() override;
  int32_t Decomp_GetOutputWidth() override;
  int32_t Decomp_GetOutputHeight() override;
  int32_t Decomp_GetOutputComponents() override;
  int32_t Decomp_GetOutputScanline() override;
  uint32_t Decomp_ReadScanlines(uint8_t** scanlines, uint32_t max_lines) override;
  void Decomp_FinishDecompress() override;
  void Decomp_SetOutColorSpace(IEJ_COLOR_SPACE colorSpace) override;
  IEJ_COLOR_SPACE Decomp_GetOutColorSpace() override;
  IEJ_COLOR_SPACE Decomp_GetJpegColorSpace() override;
  void Decomp_SetJpegColorSpace(IEJ_COLOR_SPACE colorSpace) override;
  void Decomp_SetDCTMethod(IEJ_DCT_METHOD DCTMethod) override;
  uint8_t Decomp_GetDensityUnit() override;
  uint16_t Decomp_GetXDensity() override;
  uint16_t Decomp_GetYDensity() override;
  bool Decomp_GetProgressiveMode() override;
  uint32_t Decomp_GetImageWidth() override;
  uint32_t Decomp_GetImageHeight() override;
  void Decomp_SetScale(uint32_t num, uint32_t den) override;
  void Decomp_GetMarkerList() override;
  uint8_t GetMarkerID() override;
  const uint8_t* GetMarkerData() override;
  uint32_t GetMarkerLength() override;
  void GetMarkerNext() override;
  bool HasMarkers() override;
  void Comp_AllocCompStruct() override;
  void Comp_FreeCompStruct() override;
  void Comp_SetErrorManager() override;
  void Comp_CreateCompress() override;
  void Comp_DestroyCompress() override;
  void Comp_SetupWriteStream(TStream* stream, bool* aborting) override;
  void Comp_CleanupWriteStream() override;
  void Comp_SetImageWidth(int32_t imageWidth) override;
  void Comp_SetImageHeight(int32_t imageHeight) override;
  void Comp_SetInputComponents(int32_t inputComponents) override;
  void Comp_SetInColorSpace(IEJ_COLOR_SPACE colorSpace) override;
  void Comp_SetColorSpace(IEJ_COLOR_SPACE colorSpace) override;
  void Comp_SetDefaults() override;
  void Comp_SetDensityUnit(uint8_t densityUnit) override;
  void Comp_SetXDensity(uint16_t XDensity) override;
  void Comp_SetYDensity(uint16_t YDensity) override;
  void Comp_SetDCTMethod(IEJ_DCT_METHOD DCTMethod) override;
  void Comp_SetOptimizeCoding(bool optimizeCoding) override;
  void Comp_SetSmoothingFactor(int32_t smoothingFactor) override;
  void Comp_SetQuality(int32_t quality, bool baseline) override;
  void Comp_SetSampleFactor(int32_t componentIndex, int32_t H, int32_t V) override;
  void Comp_SetWriteJFIFHeader(bool writeJFIFHeader) override;
  void Comp_SimpleProgression() override;
  void Comp_StartCompress(bool writeAllTables) override;
  void Comp_WriteMarker(int32_t markerID, const void* markerPtr, uint32_t markerLength) override;
  uint32_t Comp_GetNextScanlineIndex() override;
  uint32_t Comp_WriteScanlines(uint8_t** scanlines, uint32_t maxLines) override;
  void Comp_FinishCompress() override;
  void JCopyMarkersSetup(int32_t option) override;
  void CreateTransformOption(int32_t transform, bool trim, bool forceGrayscale, uint32_t xoffs, uint32_t yoffs,
                             uint32_t newWidth, uint32_t newHeight) override;
  void FreeTransformOption() override;
  void JTransformRequestWorkspace() override;
  void* ReadCoefficients() override;
  void CopyCritialParameters() override;
  void* JTransformAdjustParameters(void* sourceCoefArrays) override;
  void WriteCoefficients(void* destCoefArrays) override;
  void JCopyMarkersExecute(int32_t copyOption) override;
  void JTransformExecuteTransformation(void* sourceCoefArrays) override;

  // The library records, for the lossless-transform module (null until allocated).
  j_decompress_ptr DecompressRecord() const { return dinfo.get(); }
  j_compress_ptr CompressRecord() const { return cinfo.get(); }

private:
  // The records are released through the library (which frees its own pools) and then freed;
  // releasing a record twice, or one never created, is harmless.
  struct TDecompDeleter {
    void operator()(jpeg_decompress_struct* d) const;
  };
  struct TCompDeleter {
    void operator()(jpeg_compress_struct* c) const;
  };

  template <typename F> void Call(F&& f);
  void RequireDecomp() const;
  void RequireComp() const;

  // Declared before the records that point to them, so they are freed after the records.
  std::unique_ptr<TIEJpegErrorMgr> jerr;
  std::unique_ptr<TIEJpegStreamSourceMgr> fSource;
  std::unique_ptr<TIEJpegStreamDestMgr> fDest;
  std::unique_ptr<TIEJpegTransformInfo> transformoption;
  std::unique_ptr<jpeg_decompress_struct, TDecompDeleter> dinfo;
  std::unique_ptr<jpeg_compress_struct, TCompDeleter> cinfo;
  jpeg_saved_marker_ptr markers = nullptr; // a cursor into dinfo's marker list, not owned
  jpeg_progress_mgr fScanGuard{};          // bounds the scans a datastream may make the decoder run
};

// The external engine library's engine: absent on this system, so every operation raises the
// library-missing EIEJpegException.
class TIELibJPEG : public TIEGenericJPEG {
public:
  void Decomp_AllocDecompStruct() override { IERaiseJpegLibraryMissing(); }
  void Decomp_FreeDecompStruct() override {}
  void CreateErrorManager(bool*) override { IERaiseJpegLibraryMissing(); }
  void FreeErrorManager() override {}
  void Decomp_SetErrorManager() override { IERaiseJpegLibraryMissing(); }
  void DisableAbortings() override {}
  int32_t GetNumWarnings() override { return 0; }
  int32_t GetErrMsgCode() override { return 0; }
  void Decomp_CreateDecompress() override { IERaiseJpegLibraryMissing(); }
  void Decomp_DestroyDecompress() override {}
  void Decomp_SetupReadStream(TStream*, bool*) override { IERaiseJpegLibraryMissing(); }
  void Decomp_CleanupReadStream() override {}
  void Decomp_ReadHeader(bool) override { IERaiseJpegLibraryMissing(); }
  void Decomp_SaveMarkers(int32_t, uint32_t) override { IERaiseJpegLibraryMissing(); }
  void Decomp_StartDecompress() override { IERaiseJpegLibraryMissing(); }
  int32_t Decomp_GetOutputWidth() override { IERaiseJpegLibraryMissing(); }
  int32_t Decomp_GetOutputHeight() override { IERaiseJpegLibraryMissing(); }
  int32_t Decomp_GetOutputComponents() override { IERaiseJpegLibraryMissing(); }
  int32_t Decomp_GetOutputScanline() override { IERaiseJpegLibraryMissing(); }
  uint32_t Decomp_ReadScanlines(uint8_t**, uint32_t) override { IERaiseJpegLibraryMissing(); }
  void Decomp_FinishDecompress() override { IERaiseJpegLibraryMissing(); }
  void Decomp_SetOutColorSpace(IEJ_COLOR_SPACE) override { IERaiseJpegLibraryMissing(); }
  IEJ_COLOR_SPACE Decomp_GetOutColorSpace() override { IERaiseJpegLibraryMissing(); }
  IEJ_COLOR_SPACE Decomp_GetJpegColorSpace() override { IERaiseJpegLibraryMissing(); }
  void Decomp_SetJpegColorSpace(IEJ_COLOR_SPACE) override { IERaiseJpegLibraryMissing(); }
  void Decomp_SetDCTMethod(IEJ_DCT_METHOD) override { IERaiseJpegLibraryMissing(); }
  uint8_t Decomp_GetDensityUnit() override { IERaiseJpegLibraryMissing(); }
  uint16_t Decomp_GetXDensity() override { IERaiseJpegLibraryMissing(); }
  uint16_t Decomp_GetYDensity() override { IERaiseJpegLibraryMissing(); }
  bool Decomp_GetProgressiveMode() override { IERaiseJpegLibraryMissing(); }
  uint32_t Decomp_GetImageWidth() override { IERaiseJpegLibraryMissing(); }
  uint32_t Decomp_GetImageHeight() override { IERaiseJpegLibraryMissing(); }
  void Decomp_SetScale(uint32_t, uint32_t) override { IERaiseJpegLibraryMissing(); }
  void Decomp_GetMarkerList() override { IERaiseJpegLibraryMissing(); }
  uint8_t GetMarkerID() override { IERaiseJpegLibraryMissing(); }
  const uint8_t* GetMarkerData() override { IERaiseJpegLibraryMissing(); }
  uint32_t GetMarkerLength() override { IERaiseJpegLibraryMissing(); }
  void GetMarkerNext() override { IERaiseJpegLibraryMissing(); }
  bool HasMarkers() override { return false; }
  void Comp_AllocCompStruct() override { IERaiseJpegLibraryMissing(); }
  void Comp_FreeCompStruct() override {}
  void Comp_SetErrorManager() override { IERaiseJpegLibraryMissing(); }
  void Comp_CreateCompress() override { IERaiseJpegLibraryMissing(); }
  void Comp_DestroyCompress() override {}
  void Comp_SetupWriteStream(TStream*, bool*) override { IERaiseJpegLibraryMissing(); }
  void Comp_CleanupWriteStream() override {}
  void Comp_SetImageWidth(int32_t) override { IERaiseJpegLibraryMissing(); }
  void Comp_SetImageHeight(int32_t) override { IERaiseJpegLibraryMissing(); }
  void Comp_SetInputComponents(int32_t) override { IERaiseJpegLibraryMissing(); }
  void Comp_SetInColorSpace(IEJ_COLOR_SPACE) override { IERaiseJpegLibraryMissing(); }
  void Comp_SetColorSpace(IEJ_COLOR_SPACE) override { IERaiseJpegLibraryMissing(); }
  void Comp_SetDefaults() override { IERaiseJpegLibraryMissing(); }
  void Comp_SetDensityUnit(uint8_t) override { IERaiseJpegLibraryMissing(); }
  void Comp_SetXDensity(uint16_t) override { IERaiseJpegLibraryMissing(); }
  void Comp_SetYDensity(uint16_t) override { IERaiseJpegLibraryMissing(); }
  void Comp_SetDCTMethod(IEJ_DCT_METHOD) override { IERaiseJpegLibraryMissing(); }
  void Comp_SetOptimizeCoding(bool) override { IERaiseJpegLibraryMissing(); }
  void Comp_SetSmoothingFactor(int32_t) override { IERaiseJpegLibraryMissing(); }
  void Comp_SetQuality(int32_t, bool) override { IERaiseJpegLibraryMissing(); }
  void Comp_SetSampleFactor(int32_t, int32_t, int32_t) override { IERaiseJpegLibraryMissing(); }
  void Comp_SetWriteJFIFHeader(bool) override { IERaiseJpegLibraryMissing(); }
  void Comp_SimpleProgression() override { IERaiseJpegLibraryMissing(); }
  void Comp_StartCompress(bool) override { IERaiseJpegLibraryMissing(); }
  void Comp_WriteMarker(int32_t, const void*, uint32_t) override { IERaiseJpegLibraryMissing(); }
  uint32_t Comp_GetNextScanlineIndex() override { IERaiseJpegLibraryMissing(); }
  uint32_t Comp_WriteScanlines(uint8_t**, uint32_t) override { IERaiseJpegLibraryMissing(); }
  void Comp_FinishCompress() override { IERaiseJpegLibraryMissing(); }
  void JCopyMarkersSetup(int32_t) override { IERaiseJpegLibraryMissing(); }
  void CreateTransformOption(int32_t, bool, bool, uint32_t, uint32_t, uint32_t, uint32_t) override {
    IERaiseJpegLibraryMissing();
  }
  void FreeTransformOption() override {}
  void JTransformRequestWorkspace() override { IERaiseJpegLibraryMissing(); }
  void* ReadCoefficients() override { IERaiseJpegLibraryMissing(); }
  void CopyCritialParameters() override { IERaiseJpegLibraryMissing(); }
  void* JTransformAdjustParameters(void*) override { IERaiseJpegLibraryMissing(); }
  void WriteCoefficients(void*) override { IERaiseJpegLibraryMissing(); }
  void JCopyMarkersExecute(int32_t) override { IERaiseJpegLibraryMissing(); }
  void JTransformExecuteTransformation(void*) override { IERaiseJpegLibraryMissing(); }
};

// The engine object for TIEGlobalSettings::ActiveJPEGEngine: native for ieenNative and ieenWIC
// (the codec bridge hands JPEG to this codec), the external library's for any other engine.
std::unique_ptr<TIEGenericJPEG> IECreateJpegEngine();
