// The IEV object stream: header, the bitmap pool as PNG (BMP in the first versions) and the zlib
// object block; the file forms and the content test.
#include <algorithm>
#include <cstring>

#include "bitmap/bitmap.h"
#include "codecs/png.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "io/stream_position_guard.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"
#include "vector/iev_format.h"
#include "vector/vect_view.h"

namespace {

// The length of the BMP file at the start of Data from its file header; -1 when it holds none.
int64_t bmpLength(const uint8_t* Data, int64_t Left) {
  if (Left < 14 || Data[0] != 'B' || Data[1] != 'M') return -1;
  // The length is put together unsigned and then widened, so one of 2 GiB or more does not come
  // out negative and is simply compared with the bytes left.
  const int64_t len = int64_t(uint32_t(Data[2]) | uint32_t(Data[3]) << 8 | uint32_t(Data[4]) << 16 |
                              uint32_t(Data[5]) << 24);
  return len >= 14 && len <= Left ? len : -1;
}

// A pool picture as a PNG file with default parameters, its transparency as PNG alpha.
void writePicture(TStream* Stream, TIEBitmap* B) {
  TIOParams params;
  bool aborting = false;
  std::string reason;
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Reason = &reason;
  WritePNGStreamWithAlpha(Stream, B, &params, progress);
  // The writer reports failure through the flag that progress points to; it becomes an exception
  // here, so that saving cannot go on behind a missing picture.
  if (aborting) throw EIEException("A picture of the objects cannot be written: " + reason);
}

// Reads a stream's bytes from its position to its end.
std::vector<uint8_t> readRest(TStream* S) {
  const int64_t n = std::max<int64_t>(0, S->Size() - S->Position());
  std::vector<uint8_t> b(static_cast<size_t>(n));
  S->ReadBuffer(b.data(), n);
  return b;
}

} // namespace

// ---- Writing ----

void TVevozAdVect::CompactBitmaps() {
  // Maps each old slot to its new one, -1 for a slot without a picture. With slots A, empty, B the
  // map is 0, -1, 1, and an object that held index 2 gets 1.
  std::vector<int32_t> map(fVS.Bitmaps.size(), -1);
  std::vector<TIEVBitmap> pool;
  for (size_t i = 0; i < fVS.Bitmaps.size(); ++i) {
    if (!fVS.Bitmaps[i].fBitmap) continue;
    map[i] = int32_t(pool.size());
    pool.push_back(std::move(fVS.Bitmaps[i]));
  }
  // An index outside the map is left alone. The template object is not in the object list and
  // needs its own call.
  auto renumber = [&](TIEVObject& o) {
    if (o.BitmapIdx >= 0 && o.BitmapIdx < int32_t(map.size())) o.BitmapIdx = map[size_t(o.BitmapIdx)];
  };
  for (int32_t h : fVS.Obj) renumber(fVS.ObjHeap[size_t(h)]);
  renumber(fVS.NewObj);
  fVS.Bitmaps = std::move(pool);
}

// Writes a header of 20 bytes, the whole pool even when one object is asked for, and then the
// deflated records. Compacting comes first because the records store pool indices, which must
// match the order of the pictures written here.
void TVevozAdVect::SaveToStreamIEV(TStream* Stream, int32_t hobj) {
  CompactBitmaps();
  const int64_t S = Stream->Position();
  TIEVOut H;
  H.Bytes("IEV", 3);
  H.U8(IEVCurrentVersion);
  // Holds the place of the length, which is filled in at S + 4 once the end is known; Stream
  // therefore has to allow seeking back.
  H.I32(0);
  H.F64(fVS.Scale);
  H.I32(int32_t(fVS.Bitmaps.size()));
  Stream->WriteBuffer(H.B.data(), int64_t(H.B.size()));
  for (size_t i = 0; i < fVS.Bitmaps.size(); ++i) {
    const TIEVBitmap& slot = fVS.Bitmaps[i];
    // The template object is not saved, so its use of a picture does not count. A slot that only
    // the template uses has 1 - 1 = 0 and is stored without a picture.
    const int32_t count = slot.fRefCount - (fVS.NewObj.BitmapIdx == int32_t(i) ? 1 : 0);
    TIEVOut C;
    C.I32(count);
    Stream->WriteBuffer(C.B.data(), 4);
    // The count is written even for a slot left out, so the slots after it keep their numbers.
    if (count <= 0) continue;
    writePicture(Stream, slot.fBitmap.get());
  }
  TIEVOut W;
  W.I32(hobj == IEV_ALL_OBJECTS ? int32_t(fVS.Obj.size()) : 1);
  if (hobj == IEV_ALL_OBJECTS) {
    for (int32_t h : fVS.Obj) saveRecord(W, h);
  } else {
    saveRecord(W, hobj);
  }
  IEVDeflateTo(Stream, W.B.data(), W.B.size());
  const int64_t E = Stream->Position();
  Stream->SetPosition(S + 4);
  TIEVOut L;
  // Counted from the first letter of the header to the end of the block, and capped at the largest
  // 32-bit value. The reader skips it.
  L.I32(int32_t(std::min<int64_t>(E - S, INT32_MAX)));
  Stream->WriteBuffer(L.B.data(), 4);
  Stream->SetPosition(E);
}

void TVevozAdVect::SaveToFileIEV(const std::string& FileName, int32_t hobj) {
  if (FileName.empty()) return;
  TIESafeSaveFile f(FileName);
  SaveToStreamIEV(f.Stream(), hobj);
  // Reached only when the whole stream was written; an exception on the way leaves without the
  // commit.
  f.Commit();
}

// ---- Reading ----

bool TryIEVStream(TStream* Stream) {
  TIEStreamPositionGuard keep(Stream);
  uint8_t b[4] = {};
  const int64_t got = Stream->Read(b, 4);
  // A stream with fewer than four bytes is just not of this kind and gives false, not an
  // exception.
  return got == 4 && std::memcmp(b, "IEV", 3) == 0 && IEVVersionAccepted(b[3]);
}

// Appends N slots to the pool, so pictures already there keep their numbers. A slot with a count
// of 0 or less stays empty but is still there, which keeps the later indices right.
void TVevozAdVect::readPoolImages(TIEVIn& R, uint8_t v, int32_t N) {
  TVevozAdIO io;
  const size_t first = fVS.Bitmaps.size();
  fVS.Bitmaps.resize(first + size_t(N));
  for (int32_t i = 0; i < N; ++i) {
    if (R.I32() <= 0) continue;
    const bool bmp = v <= '2';
    // The length is found before decoding: the decoder gets a view of this picture alone, and the
    // reader then moves on by len, wherever the decoder stopped.
    const int64_t len = bmp ? bmpLength(R.Data() + R.Pos(), R.Left()) : IEVPngLength(R.Data() + R.Pos(), R.Left());
    if (len < 0) IEVCorrupt("a picture of the objects is damaged");
    auto b = std::make_unique<TIEBitmap>();
    io.SetAttachedIEBitmap(b.get());
    TIEVMemoryView m(R.Data() + R.Pos(), len);
    const bool ok = bmp ? io.LoadFromStreamBMP(&m) : io.LoadFromStreamPNG(&m);
    io.SetAttachedIEBitmap(nullptr);
    if (!ok) IEVCorrupt("a picture of the objects is damaged");
    R.SetPos(R.Pos() + len);
    // Only versions '7' to '<' store the alpha as a block of its own behind the picture.
    if (v >= '7' && v <= '<') readAlphaBlock(R, b.get());
    fVS.Bitmaps[first + size_t(i)].fBitmap = std::move(b);
  }
}

void TVevozAdVect::readAlphaBlock(TIEVIn& R, TIEBitmap* B) {
  const int32_t L = R.Count(1, "an alpha block is longer than the stream");
  std::vector<uint8_t> rows;
  IEVInflate(R.Data() + R.Pos(), L, rows);
  // Moves on by the stored length and not by what zlib used, so spare bytes in the block do no
  // harm.
  R.SetPos(R.Pos() + L);
  TIEBitmap* a = B->AlphaChannel();
  const int64_t rowLen = a->Rowlen();
  if (int64_t(rows.size()) < rowLen * B->Height()) IEVCorrupt("an alpha block is cut short");
  for (int32_t y = B->Height() - 1, k = 0; y >= 0; --y, ++k)
    std::memcpy(a->GetScanLine(y), rows.data() + rowLen * k, size_t(rowLen));
  a->SetFull(false);
}

// Returns false, with nothing changed but the stream position, when the header does not fit.
// Damage found after the header raises instead.
bool TVevozAdVect::LoadFromStreamIEV(TStream* Stream, bool AppendObjects) {
  uint8_t head[4] = {};
  if (Stream->Read(head, 4) != 4 || std::memcmp(head, "IEV", 3) != 0 || !IEVVersionAccepted(head[3])) return false;
  const uint8_t v = head[3];
  const bool share = fVS.ShareBitmaps;
  fVS.ShareBitmaps = true;
  std::unique_ptr<TIEBitmap> templ;
  if (TIEBitmap* t = GetObjBitmap(IEV_NEW_OBJECT)) {
    // Takes the template's picture aside before the template gives it up, so that the pool can be
    // emptied and refilled without it.
    templ = std::make_unique<TIEBitmap>();
    templ->AssignEx(t, false);
    giveBitmap(fVS.NewObj, nullptr);
  }
  // The template gets its picture back and the sharing is restored, also when reading fails.
  struct TRestore {
    // Templ is a reference, so templ has to be declared before this object to be still alive when
    // the destructor runs. Sharing is set on for the hand-back, and the caller's setting returns
    // last.
    TVevozAdVect* V;
    bool Share;
    std::unique_ptr<TIEBitmap>& Templ;
    ~TRestore() {
      V->fVS.ShareBitmaps = true;
      if (Templ) V->giveBitmap(V->fVS.NewObj, Templ.get());
      V->fVS.ShareBitmaps = Share;
    }
  } restore{this, share, templ};
  if (!AppendObjects) {
    // Automatic undo is off just for the removal, and then gets its earlier setting back.
    const bool undo = fVS.ObjAutoUndo;
    fVS.ObjAutoUndo = false;
    RemoveAllObjects();
    fVS.ObjAutoUndo = undo;
  }
  readIEVBody(Stream, v);
  Update();
  return true;
}

void TVevozAdVect::readIEVBody(TStream* Stream, uint8_t v) {
  const int64_t start = Stream->Position();
  const std::vector<uint8_t> rest = readRest(Stream);
  TIEVIn R(rest.data(), int64_t(rest.size()));
  struct TSetBack {
    TStream* S;
    int64_t At;
    TIEVIn& R;
    ~TSetBack() { S->SetPosition(At + R.Pos()); }
  } setBack{Stream, start, R};
  R.I32();  // the length: the object block ends the stream
  // Version '1' stored the scale as a 32-bit integer, later ones as a double; a wrong width here
  // would shift everything that follows.
  fVS.Scale = v == '1' ? double(R.I32()) : R.F64();
  // Each picture takes at least its count of 4 bytes, which bounds N before the pool grows.
  const int32_t N = R.Count(4, "more pictures than the stream holds");
  // Taken before the new slots are added. With 3 slots in the pool, the stream's pictures start at
  // slot 3 and a record's index 1 means slot 4.
  const int32_t offset = int32_t(fVS.Bitmaps.size());
  readPoolImages(R, v, N);
  std::vector<uint8_t> block;
  // The inflater returns how much input it took, so the reader, and through setBack the stream,
  // ends right behind the block.
  R.SetPos(R.Pos() + IEVInflate(R.Data() + R.Pos(), R.Left(), block));
  TIEVIn B(block.data(), int64_t(block.size()));
  // Every record takes more than 20 bytes: a count beyond that is damage.
  const int32_t C = B.Count(21, "more objects than the block holds");
  const TIEVReadContext ctx{v, true, offset};
  for (int32_t i = 0; i < C; ++i) loadRecord(B, ctx, 0);
}

bool TVevozAdVect::LoadFromFileIEV(const std::string& FileName, bool AppendObjects) {
  if (FileName.empty()) return false;
  // Records the name and type on leaving, also after a false result or an exception. It is
  // declared before fs, so the file is closed by then.
  struct TNote {
    TVevozAdVect* V;
    const std::string& Name;
    ~TNote() {
      V->IO()->Params()->SetFileName(Name);
      V->IO()->Params()->SetFileType(iofIEV);
    }
  } note{this, FileName};
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  return LoadFromStreamIEV(&fs, AppendObjects);
}

int64_t IEVPngLength(const uint8_t* Data, int64_t Left) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (Left < 8 || std::memcmp(Data, sig, 8) != 0) return -1;
  int64_t pos = 8;
  // A chunk is 4 bytes of length, 4 of type, the data and a 4-byte checksum, so 12 plus the data.
  // The signature and a header chunk of 13 data bytes bring pos to 8 + 25 = 33. Checksums are not
  // tested here.
  while (pos + 12 <= Left) {
    const uint8_t* c = Data + pos;
    const int64_t len = int64_t(uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3]);
    // Compares with what is left behind the 12 fixed bytes, so a chunk that runs past the block
    // gives -1 before pos moves.
    if (len > Left - pos - 12) return -1;
    pos += 12 + len;
    if (std::memcmp(c + 4, "IEND", 4) == 0) return pos;
  }
  return -1;
}
