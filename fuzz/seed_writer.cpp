// Writes the seeds of the stored forms that only our own writers make: the parameter stream, the
// raw bitmap buffer and packed DIBs, each from images of the image seeds loaded as the program
// loads them (so markers, IPTC, palettes and alpha channels are filled in the real way).
//   seed_writer <fuzz/corpus folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "io/multi_bitmap.h"
#include "browser/folder_mview.h"
#include "browser/mview.h"
#include "core/dictionary.h"
#include "library/init.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "layers/angle_layer.h"
#include "layers/shape_layer.h"
#include "platform/gui/screens.h"
#include "platform/rtl/streams.h"

namespace fs = std::filesystem;

namespace {

void WriteBytes(const fs::path& Path, const void* Data, size_t Size) {
  fs::create_directories(Path.parent_path());
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(Data), std::streamsize(Size));
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: seed_writer <fuzz/corpus folder>\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  TIEImagingLibraryScope library;
  const char* sources[] = {
      "bmp/bmp_bmpsuite_g_pal1.bmp",          "bmp/bmp_image-rs_Info_4_Bit.bmp",
      "bmp/bmp_image-rs_Info_8_Bit_Top_Down.bmp", "bmp/bmp_image-rs_V3_R5_G6_B5.bmp",
      "bmp/bmp_image-rs_V4_A8_R8_G8_B8.bmp",  "png/png_pngsuite_basn0g16.png",
      "png/png_pngsuite_basn6a16.png",        "jpeg/jpeg_image-rs_iptc.jpg",
      "jpeg/jpeg_image-rs_exif-xmp-metadata.jpg", "jpeg/jpeg_jpegsuite_extended_arithmetic_32x32x8_cmyk_interleaved.jpg",
  };
  int failures = 0;
  for (const char* source : sources) {
    const std::string stem = fs::path(source).stem().string();
    TIEBitmap bitmap;
    auto io = TVevozAdIO::CreateFromBitmap(&bitmap);
    io->SetNativePixelFormat(true);
    if (!io->LoadFromFile((corpus / source).string(), false)) {
      std::fprintf(stderr, "cannot load %s\n", source);
      ++failures;
      continue;
    }
    TMemoryStream params;
    io->Params()->SaveToStream(&params);
    WriteBytes(corpus / "params_stream" / (stem + ".iop"), params.Memory(), size_t(params.Size()));

    TMemoryStream raw;
    bitmap.SaveRAWToBufferOrStream(nullptr, 0, &raw, false);
    WriteBytes(corpus / "raw_buffer" / (stem + ".raw"), raw.Memory(), size_t(raw.Size()));

    const TIEPackedDIB dib = bitmap.CreateDIB();
    if (!dib.empty()) WriteBytes(corpus / "dib" / (stem + ".dib"), dib.data(), dib.size());
    // The detection target starts from every kind of input, stored forms included.
    if (stem == "bmp_image-rs_V4_A8_R8_G8_B8")
      WriteBytes(corpus / "detect" / (stem + ".raw"), raw.Memory(), size_t(raw.Size()));
  }
  // Layer records: the kind byte of the layer_records target, then a record of that kind.
  IEEnsureGuiApplication();
  TIEShapeLayer shape(nullptr);
  shape.SetShape(iesStar5);
  shape.SetName("star");
  TIEAngleLayer angle(nullptr);
  angle.SetPoints({TPoint{10, 10}, TPoint{10, 110}, TPoint{150, 60}}, iepbBitmap);
  angle.Update();
  for (TIELayer* layer : {static_cast<TIELayer*>(&shape), static_cast<TIELayer*>(&angle)}) {
    TMemoryStream rec;
    const uint8_t kind = layer->Kind() == ielkAngle ? 1 : 0;
    rec.WriteBuffer(&kind, 1);
    layer->SaveToStream(&rec, false, IELayersZlibPixels);
    WriteBytes(corpus / "layer_records" / (kind ? "angle.rec" : "shape.rec"), rec.Memory(), size_t(rec.Size()));
  }
  // Image collection snapshots: three small images (one with alpha, one with a palette), an entry
  // without image, texts and a dictionary; compressed with parameters, plain without.
  {
    TIECustomMultiBitmap mb(false);
    TIEBitmap rgb(6, 4, ie24RGB), pal(5, 3, ie8p), grey(3, 3, ie8g);
    rgb.Fill(0.5);
    rgb.AlphaChannel()->Fill(128.0);
    pal.Fill(3.0);
    grey.Fill(200.0);
    mb.AppendImage(&rgb);
    mb.AppendImage(&pal);
    mb.AppendImage(&grey);
    mb.AppendImage();
    mb.SetImageFileName(3, "/pictures/pages.tif::2");
    mb.GetImageInfo(0)->TopText = "top";
    mb.SetImageDelayTime(1, 100);
    mb.GetImageDictionary(2)->Insert("key", "value");
    TMemoryStream packed, plain;
    mb.SaveSnapshot(&packed, TIESaveSnapshotOptions{iessoCompressed, iessoSaveIOParams});
    mb.SaveSnapshot(&plain, TIESaveSnapshotOptions{});
    WriteBytes(corpus / "multibitmap_snapshot" / "packed.mbs", packed.Memory(), size_t(packed.Size()));
    WriteBytes(corpus / "multibitmap_snapshot" / "plain.mbs", plain.Memory(), size_t(plain.Size()));
  }
  // Thumbnail view snapshots: two stored thumbnails (one with alpha), an entry listed by name only,
  // texts; compressed with the display cache and parameters, plain without.
  {
    TVevozAdMView view;
    TIEBitmap rgb(6, 4, ie24RGB), grey(3, 3, ie8g);
    rgb.Fill(0.5);
    rgb.AlphaChannel()->Fill(128.0);
    grey.Fill(200.0);
    view.AppendImage(&rgb);
    view.AppendImage(&grey);
    const int32_t named = view.IEMBitmap()->AppendImage();
    view.SetImageFileName(named, "/pictures/a.png");
    view.SetImageTopText(0, "top");
    view.SetFilter("a");
    TMemoryStream packed, plain;
    view.SaveSnapshot(&packed, true, true, true);
    view.SaveSnapshot(&plain, false, false, false);
    WriteBytes(corpus / "mview_snapshot" / "packed.mvs", packed.Memory(), size_t(packed.Size()));
    WriteBytes(corpus / "mview_snapshot" / "plain.mvs", plain.Memory(), size_t(plain.Size()));
  }
  // Folder view snapshots: the folder settings after an entry listed by name only; compressed
  // and plain.
  {
    TVevozAdFolderMView view;
    const int32_t named = view.IEMBitmap()->AppendImage();
    view.SetImageFileName(named, "/pictures/a.png");
    view.SetExclusionMask("bmp,gif");
    view.SetFileTypes(iefCustom);
    view.SetFileTypesMask("*.jpg;*.png");
    view.SetSortOrderEx(iesbFileSize, TIEMSortOptions{iesDescending, iesNaturalSorting});
    view.SetFolder("/pictures/|/photos/");
    TMemoryStream packed, plain;
    view.SaveSnapshot(&packed, true, true, true);
    view.SaveSnapshot(&plain, false, false, false);
    WriteBytes(corpus / "folder_mview_snapshot" / "packed.fvs", packed.Memory(), size_t(packed.Size()));
    WriteBytes(corpus / "folder_mview_snapshot" / "plain.fvs", plain.Memory(), size_t(plain.Size()));
  }
  return failures ? 1 : 0;
}
