// The lossless-transform module: rearranges the DCT coefficient blocks read by libjpeg's
// coefficient API for a flip, rotation, transposition or crop, so that no pixel is re-encoded.
//
// Geometry (the same as the IJG transform tools, so results match jpegtran):
// - A mirror can only move whole iMCUs (the interleaved block group). Along a mirrored axis the
//   blocks of the last, partial iMCU stay where they are (transposed, not mirrored); trimming,
//   always on here, cuts that partial iMCU off wherever it would land on the leading edge.
// - Mirroring a block inside: negate the odd columns (horizontal) or odd rows (vertical).
//   Transposing a block: swap rows and columns.
// - A crop takes whole iMCUs: from the iMCU corner at or above-left of the offset, enough iMCUs to
//   cover the rectangle (clamped to the image), never more than the source's whole iMCUs. An offset
//   at or past the edge, or an empty rectangle, is refused.
//
// These functions run inside the engine's library wrapper: errors go through libjpeg's error
// exit (which long-jumps), so nothing here may own a resource with a destructor; all memory
// comes from the library's pools.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include <jerror.h>

#include "codecs/jpeg_engine.h"
#include "codecs/jpeg_tools_lossless.h"
#include "core/settings.h"

namespace {

enum : int32_t {
  kNone = 0,
  kCrop = 1,
  kFlipH = 2,
  kFlipV = 3,
  kTranspose = 4,
  kTransverse = 5,
  kRot90 = 6,
  kRot180 = 7,
  kRot270 = 8
};

bool IsTransposing(int32_t T) {
  return T == kTranspose || T == kTransverse || T == kRot90 || T == kRot270;
}
bool MirrorsX(int32_t T) {
  return T == kFlipH || T == kRot180 || T == kRot90 || T == kTransverse;
}
bool MirrorsY(int32_t T) {
  return T == kFlipV || T == kRot180 || T == kRot270 || T == kTransverse;
}

// The output's shape, all in output orientation.
struct TGeometry {
  bool Transposed;
  JDIMENSION FullW, FullH; // the source's extent along the output's axes
  JDIMENSION iMCUW, iMCUH; // pixels per iMCU
  JDIMENSION OutW, OutH;   // output size after crop and trim
  JDIMENSION CropX, CropY; // crop offset in iMCUs
};

// Drops a partial iMCU that mirroring would move to the leading edge.
void TrimRight(TGeometry& G) {
  const JDIMENSION cols = G.OutW / G.iMCUW;
  if (cols > 0 && G.CropX + cols == G.FullW / G.iMCUW) G.OutW = cols * G.iMCUW;
}
void TrimBottom(TGeometry& G) {
  const JDIMENSION rows = G.OutH / G.iMCUH;
  if (rows > 0 && G.CropY + rows == G.FullH / G.iMCUH) G.OutH = rows * G.iMCUH;
}

// Raises the library's crop error (which long-jumps) for an offset at or past the edge or an
// empty rectangle; a rectangle reaching past the right or bottom edge is clamped.
void ApplyCrop(j_decompress_ptr Src, TGeometry& G, const TIEJpegTransformInfo* Info) {
  const JDIMENSION x = Info->xoffs, y = Info->yoffs;
  JDIMENSION w = Info->newwidth, h = Info->newheight;
  if (x >= G.OutW || y >= G.OutH || w == 0 || h == 0) ERREXIT(Src, JERR_BAD_CROP_SPEC);
  if (w > G.OutW - x) w = G.OutW - x;
  if (h > G.OutH - y) h = G.OutH - y;
  const JDIMENSION rows = std::min<JDIMENSION>((y % G.iMCUH + h + G.iMCUH - 1) / G.iMCUH, G.OutH / G.iMCUH);
  const JDIMENSION cols = std::min<JDIMENSION>((x % G.iMCUW + w + G.iMCUW - 1) / G.iMCUW, G.OutW / G.iMCUW);
  if (rows > 0) G.OutH = rows * G.iMCUH;
  if (cols > 0) G.OutW = cols * G.iMCUW;
  G.CropX = x / G.iMCUW;
  G.CropY = y / G.iMCUH;
}

TGeometry ComputeGeometry(j_decompress_ptr Src, const TIEJpegTransformInfo* Info) {
  TGeometry g{};
  const int32_t t = Info->transform;
  g.Transposed = IsTransposing(t);
  g.FullW = g.Transposed ? Src->image_height : Src->image_width;
  g.FullH = g.Transposed ? Src->image_width : Src->image_height;
  g.OutW = g.FullW;
  g.OutH = g.FullH;
  // One output component: 8 x 8 iMCUs (this also tidies grey images with odd sampling factors).
  const bool single = Info->num_components == 1;
  const int hs = single ? 1 : (g.Transposed ? Src->max_v_samp_factor : Src->max_h_samp_factor);
  const int vs = single ? 1 : (g.Transposed ? Src->max_h_samp_factor : Src->max_v_samp_factor);
  g.iMCUW = JDIMENSION(hs * DCTSIZE);
  g.iMCUH = JDIMENSION(vs * DCTSIZE);
  if (t == kCrop) ApplyCrop(Src, g, Info);
  switch (t) {
  case kFlipH:
  case kRot90:
    TrimRight(g);
    break;
  case kFlipV:
  case kRot270:
    TrimBottom(g);
    break;
  case kTransverse:
  case kRot180:
    TrimRight(g);
    TrimBottom(g);
    break;
  default:
    break;
  }
  return g;
}

JDIMENSION DivRoundUp(JDIMENSION a, JDIMENSION b) {
  return (a + b - 1) / b;
}

bool NeedsWorkspace(int32_t T) {
  return T >= kCrop && T <= kRot270;
}

void RequestWorkspace(j_decompress_ptr Src, TIEJpegTransformInfo* Info) {
  if (Info->transform < kNone || Info->transform > kRot270) ERREXIT(Src, JERR_NOTIMPL);
  Info->num_components = Info->force_grayscale && Src->jpeg_color_space == JCS_YCbCr && Src->num_components == 3
                             ? 1
                             : Src->num_components;
  // Both the source and the rearranged copy are held in memory: keep to the global pixel limit.
  const int64_t limit = GetGlobalSettings()->MaxImagePixels();
  if (limit > 0 && int64_t(Src->image_width) * int64_t(Src->image_height) > limit)
    ERREXIT1(Src, JERR_IMAGE_TOO_BIG, unsigned(JPEG_MAX_DIMENSION));
  Info->workspace_coef_arrays = nullptr;
  if (!NeedsWorkspace(Info->transform)) return;
  const TGeometry g = ComputeGeometry(Src, Info);
  auto* arrays = static_cast<jvirt_barray_ptr*>(
      Src->mem->alloc_small(j_common_ptr(Src), JPOOL_IMAGE, sizeof(jvirt_barray_ptr) * size_t(Info->num_components)));
  const JDIMENSION mcuCols = DivRoundUp(g.OutW, g.iMCUW), mcuRows = DivRoundUp(g.OutH, g.iMCUH);
  for (int ci = 0; ci < Info->num_components; ++ci) {
    const jpeg_component_info& c = Src->comp_info[ci];
    int hs = c.h_samp_factor, vs = c.v_samp_factor;
    if (Info->num_components == 1)
      hs = vs = 1;
    else if (g.Transposed)
      hs = c.v_samp_factor, vs = c.h_samp_factor;
    arrays[ci] = Src->mem->request_virt_barray(j_common_ptr(Src), JPOOL_IMAGE, TRUE, mcuCols * JDIMENSION(hs),
                                               mcuRows * JDIMENSION(vs), JDIMENSION(vs));
  }
  Info->workspace_coef_arrays = arrays;
}

void TransposeQuantTables(j_compress_ptr Dst) {
  for (JQUANT_TBL* q : Dst->quant_tbl_ptrs) {
    if (!q) continue;
    for (int i = 0; i < DCTSIZE; ++i)
      for (int j = 0; j < i; ++j) {
        const UINT16 t = q->quantval[i * DCTSIZE + j];
        q->quantval[i * DCTSIZE + j] = q->quantval[j * DCTSIZE + i];
        q->quantval[j * DCTSIZE + i] = t;
      }
  }
}

bool StartsWithExifMarker(j_decompress_ptr Src) {
  const jpeg_saved_marker_ptr m = Src->marker_list;
  if (!m || m->marker != JPEG_APP0 + 1 || m->data_length < 6) return false;
  static const JOCTET sig[6] = {'E', 'x', 'i', 'f', 0, 0};
  for (int i = 0; i < 6; ++i)
    if (m->data[i] != sig[i]) return false;
  return true;
}

jvirt_barray_ptr* AdjustParameters(j_decompress_ptr Src, j_compress_ptr Dst, jvirt_barray_ptr* SrcArrays,
                                   TIEJpegTransformInfo* Info) {
  if (Info->force_grayscale) {
    // Only the luminance of YCbCr (or a grey image) can be kept alone, and only at full resolution.
    const bool ycc = Dst->jpeg_color_space == JCS_YCbCr && Dst->num_components == 3;
    const bool grey = Dst->jpeg_color_space == JCS_GRAYSCALE && Dst->num_components == 1;
    if (!(ycc || grey) || Src->comp_info[0].h_samp_factor != Src->max_h_samp_factor ||
        Src->comp_info[0].v_samp_factor != Src->max_v_samp_factor)
      ERREXIT(Dst, JERR_CONVERSION_NOTIMPL);
    const int quantTable = Dst->comp_info[0].quant_tbl_no;
    jpeg_set_colorspace(Dst, JCS_GRAYSCALE);
    Dst->comp_info[0].quant_tbl_no = quantTable;
  } else if (Info->num_components == 1) {
    Dst->comp_info[0].h_samp_factor = 1;
    Dst->comp_info[0].v_samp_factor = 1;
  }
  const TGeometry g = ComputeGeometry(Src, Info);
  Dst->image_width = g.OutW;
  Dst->image_height = g.OutH;
  if (g.Transposed) {
    for (int ci = 0; ci < Dst->num_components; ++ci) {
      jpeg_component_info& c = Dst->comp_info[ci];
      const int t = c.h_samp_factor;
      c.h_samp_factor = c.v_samp_factor;
      c.v_samp_factor = t;
    }
    TransposeQuantTables(Dst);
  }
  // A copied EXIF block leads the output: a JFIF marker before it would hide it from readers.
  if (StartsWithExifMarker(Src)) Dst->write_JFIF_header = FALSE;
  return Info->workspace_coef_arrays ? Info->workspace_coef_arrays : SrcArrays;
}

// Source blocks for one output component, rows padded to the iMCU as the decoder allocates them.
struct TSourcePlane {
  jvirt_barray_ptr Array;
  JDIMENSION Cols, Rows;
};

void TransformComponent(j_decompress_ptr Src, j_compress_ptr Dst, const TGeometry& G, int32_t T, int Ci,
                        const TSourcePlane& P, jvirt_barray_ptr Out) {
  const jpeg_component_info& d = Dst->comp_info[Ci];
  const JDIMENSION hs = JDIMENSION(d.h_samp_factor), vs = JDIMENSION(d.v_samp_factor);
  const JDIMENSION cropX = G.CropX * hs, cropY = G.CropY * vs;
  // The mirrorable extent: whole iMCUs of the source along each output axis.
  const JDIMENSION compW = (G.FullW / G.iMCUW) * hs, compH = (G.FullH / G.iMCUH) * vs;
  const bool mirrorX = MirrorsX(T), mirrorY = MirrorsY(T);
  for (JDIMENSION y = 0; y < d.height_in_blocks; ++y) {
    JBLOCKROW outRow = Src->mem->access_virt_barray(j_common_ptr(Src), Out, y, 1, TRUE)[0];
    const JDIMENSION yc = y + cropY;
    const bool my = mirrorY && yc < compH;
    const JDIMENSION sy = my ? compH - 1 - yc : yc;
    for (JDIMENSION x = 0; x < d.width_in_blocks; ++x) {
      const JDIMENSION xc = x + cropX;
      const bool mx = mirrorX && xc < compW;
      const JDIMENSION sx = mx ? compW - 1 - xc : xc;
      const JDIMENSION row = G.Transposed ? sx : sy, col = G.Transposed ? sy : sx;
      if (row >= P.Rows || col >= P.Cols) ERREXIT(Src, JERR_BAD_VIRTUAL_ACCESS);
      const JCOEF* in = Src->mem->access_virt_barray(j_common_ptr(Src), P.Array, row, 1, FALSE)[0][col];
      JCOEF* out = outRow[x];
      for (int v = 0; v < DCTSIZE; ++v)
        for (int u = 0; u < DCTSIZE; ++u) {
          const JCOEF c = G.Transposed ? in[u * DCTSIZE + v] : in[v * DCTSIZE + u];
          const bool negate = (mx && (u & 1)) != (my && (v & 1));
          out[v * DCTSIZE + u] = negate ? JCOEF(-c) : c;
        }
    }
  }
}

void Execute(j_decompress_ptr Src, j_compress_ptr Dst, jvirt_barray_ptr* SrcArrays, TIEJpegTransformInfo* Info) {
  if (!NeedsWorkspace(Info->transform) || !Info->workspace_coef_arrays) return;
  const TGeometry g = ComputeGeometry(Src, Info);
  for (int ci = 0; ci < Info->num_components; ++ci) {
    const jpeg_component_info& s = Src->comp_info[ci];
    const TSourcePlane p{SrcArrays[ci],
                         DivRoundUp(s.width_in_blocks, JDIMENSION(s.h_samp_factor)) * JDIMENSION(s.h_samp_factor),
                         DivRoundUp(s.height_in_blocks, JDIMENSION(s.v_samp_factor)) * JDIMENSION(s.v_samp_factor)};
    TransformComponent(Src, Dst, g, Info->transform, ci, p, Info->workspace_coef_arrays[ci]);
  }
}

} // namespace

void IEInstallJpegTransformModule() {
  static const bool installed = [] {
    TIEJpegTransformModule& m = IEJpegTransformModule();
    m.RequestWorkspace = RequestWorkspace;
    m.AdjustParameters = AdjustParameters;
    m.Execute = Execute;
    return true;
  }();
  (void)installed;
}
