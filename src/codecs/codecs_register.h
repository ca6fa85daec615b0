#pragma once
// Where the codecs plug into the format registry and content detection at initialisation, after
// the registry rows exist (RegisterFileFormats). One function per codec; IERegisterCodecs calls
// them all. Each installs the procedures on its own row(s) and
// fills the detection hooks it owns; calling one again installs the same procedures again.
#include "io/io_services.h"

// TIFF (file type 1): reader and content test; the TIFF, camera-raw TIFF and HD Photo tests and the
// page count of detection.
void IERegisterTiffCodec();
// The metadata block of the parameter stream, written and read by the TIFF codec (the I/O
// model's service, handed over at the library's start-up).
TIOParamsMetadataCodec IETiffMetadataCodec();
// JPEG (file type 3): reader, writer and content test; the JPEG start finder of detection.
void IERegisterJpegCodec();
// GIF (file type 2): reader, writer and content test; the frame reader of the single-image
// component and the GIF frame counter of detection.
void IERegisterGifCodec();
// BMP (file type 5).
void IERegisterBmpCodec();
// ICO and CUR (file types 6 and 7): readers, the icon writer, content tests and image counts.
void IERegisterIcoCodec();
// PNG (file type 8).
void IERegisterPngCodec();
// PBM/PGM/PPM (file type 12).
void IERegisterPnmCodec();
// PCX (file type 4) and DCX (19): readers, writers, content tests; the DCX test and page count
// of detection.
void IERegisterPcxCodec();
// Targa (file type 11): reader, writer and content test of the registry and of detection.
void IERegisterTgaCodec();
// WBMP (file type 16): reader and writer.
void IERegisterWbmpCodec();
void IERegisterBmpRawCodec();

// JPEG 2000 (file types 13 and 14) and DICOM (28), in codecs/extra/.
void IERegisterJpeg2000Codec();
void IERegisterDicomCodec();
// The page count of PDF documents (the built-in renderer) and the item count of archives.
void IERegisterDocumentEngines();
// The WMF and EMF content tests of format detection.
void IERegisterMetafileContentTests();
// Photoshop PSD and PSB (24).
void IERegisterPsdCodec();
// The system codec bridge (HD Photo 29, DDS 32, HEIF 33, WebP 34): its rows, readers, the HD
// Photo and DDS writers and the bridge's detection hooks.
void IERegisterWICCodec();
// Camera RAW (20) through libraw: the row's reader and test, and detection's RAW test.
void IERegisterRAWCodec();

// The ImageMagick plug-in (8193-8224 and the bridge's "other images"): the settings' registrar
// that RegisterPlugIns calls and detection's page count.
void IERegisterImageMagickPlugIn();

// Every codec above, in order.
void IERegisterCodecs();
