// The view state stream (selection, zoom, scroll, options and layers in one stream), the reset to
// the initial state, and the readers of the old form properties.
#include <bit>
#include <cstring>
#include <string>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "io/io_params.h"
#include "io/layer_stream.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "view/vevozad_view.h"
#include "view/view_sel_stored.h"

namespace {

// Writes the view's state to a stream and reads it back, resets the view, and translates old form
// properties into current settings. SaveState writes a magic, a version, the selection, the fixed
// fields and then the layers. LoadState reads the selection and the fields into locals first, so
// damage there raises before the view changes, then loads the layers and applies the rest. The
// order of the puts in SaveState and of the gets in TIEViewStateFields::Read is the format, so the
// two must change together. Old interaction sets go through a table of name hashes into the two
// present sets.
constexpr char StateMagic[16] = {'V', 'E', 'V', 'O', 'Z', 'A', 'D', 'V', 'I', 'E', 'W', 'S', 'T', 'A', 'T', 'E'};
// The version written and the highest one LoadState accepts. A new field needs a higher number
// here and a version test in Read, or older streams would be read out of step.
constexpr int32_t StateVersion = 86;

void put(TStream* s, uint64_t v, int32_t bytes) { IEStoredPut(s, v, bytes); }
uint64_t get(TStream* s, int32_t bytes) { return IEStoredGet(s, bytes); }
// An enumeration byte; a value past Last is a damaged stream.
int32_t getEnum(TStream* s, int32_t Last, const char* What) {
  // One unsigned byte is read, so v cannot be negative and the upper bound is enough.
  const int32_t v = int32_t(get(s, 1));
  if (v > Last) throw EIEException(std::string("View state: invalid ") + What + " " + std::to_string(v));
  return v;
}

// The stored display options number their elements their own way.
constexpr TIEDisplayOption StoredDisplayBits[3] = {iedoDisableAutoFitWhenZoom, iedoMaintainAROnZoomSelect,
                                                   iedoPaintWhenOffScreen};

// Bit i stands for StoredDisplayBits[i], whatever the element's own ordinal is:
// iedoPaintWhenOffScreen alone gives 4. Reordering the array would change the meaning of stored
// streams.
uint8_t displayToBits(TIEDisplayOptions o) {
  uint8_t b = 0;
  for (int32_t i = 0; i < 3; ++i)
    if (o.Contains(StoredDisplayBits[i])) b |= uint8_t(1 << i);
  return b;
}
// Bits above the third are ignored.
TIEDisplayOptions displayFromBits(uint64_t b) {
  TIEDisplayOptions o;
  for (int32_t i = 0; i < 3; ++i)
    if (b & (1u << i)) o.Include(StoredDisplayBits[i]);
  return o;
}

// Restores the paint lock however the load ends.
struct TPaintLock {
  // Held by reference, so the view has to outlive the lock.
  TVevozAdView& V;
  explicit TPaintLock(TVevozAdView& View) : V(View) { V.LockPaint(); }
  ~TPaintLock() { V.UnlockPaint(); }
};

// Everything the state stream carries besides the selection and the layers.
struct TIEViewStateFields {
  // The initial values matter for fields that a version does not carry, such as Layers before
  // version 86 or OldFit from 86 on.
  double ZoomX = 100, ZoomY = 100;
  int32_t ViewX = 0, ViewY = 0;
  bool LegacyBitmap = false;
  TIEHAlign HAlign = iehLeft;
  TIEVAlign VAlign = ievTop;
  TResampleFilter ZoomFilter = rfNone;
  TIEBackgroundStyle BackgroundStyle = iebsSolid;
  int32_t GridKind = -1;  // -1: not stored
  bool OldFit = false, AutoStretch = false, AutoShrink = false;
  uint64_t SelectionOptions = 0, General = 0;
  int64_t Layers = -1;  // -1: not stored
  bool ScrollBarsAlwaysVisible = false, EnableAlphaChannel = true;
  TScrollStyle ScrollBars = ssBoth;
  int32_t DisplayOptions = -1;  // -1: not stored

  // Each get moves the stream forward, so a field that is no longer used must still be consumed
  // for the versions that hold it.
  void Read(TStream* s, int32_t Version) {
    // The zoom travels as the bit pattern of the double, so it comes back exactly as saved.
    ZoomX = std::bit_cast<double>(get(s, 8));
    ZoomY = std::bit_cast<double>(get(s, 8));
    ViewX = int32_t(get(s, 4));
    ViewY = int32_t(get(s, 4));
    LegacyBitmap = get(s, 1) != 0;
    // Version 1 has a single byte for both axes; later ones store an alignment for each axis.
    if (Version < 2) {
      const bool centred = get(s, 1) != 0;
      HAlign = centred ? iehCenter : iehLeft;
      VAlign = centred ? ievCenter : ievTop;
    } else {
      HAlign = TIEHAlign(getEnum(s, iehRight, "alignment"));
      VAlign = TIEVAlign(getEnum(s, ievBottom, "alignment"));
    }
    ZoomFilter = TResampleFilter(getEnum(s, rfBicubic, "zoom filter"));
    BackgroundStyle = TIEBackgroundStyle(getEnum(s, iebsMetal, "background style"));
    // The old byte is read and dropped to keep the following fields in step.
    if (Version < 3) get(s, 1);
    else GridKind = getEnum(s, iedgAuto, "grid kind");
    // One old flag for both directions; LoadState merges it into AutoStretch and AutoShrink.
    if (Version < 86) OldFit = get(s, 1) != 0;
    AutoStretch = get(s, 1) != 0;
    AutoShrink = get(s, 1) != 0;
    // Keeps the bits up to the last known element and drops the rest. If the last ordinal were 4,
    // the mask would be (1 << 5) - 1 = 31.
    SelectionOptions = get(s, 4) & ((1u << (iesoSelectOnlyImageLayers + 1)) - 1);
    General = get(s, 4) & ((1u << (miTransformTool + 1)) - 1);
    if (Version >= 86) Layers = int64_t(get(s, 2) & ((1u << (mlEditLayerPoints + 1)) - 1));
    ScrollBarsAlwaysVisible = get(s, 1) != 0;
    EnableAlphaChannel = get(s, 1) != 0;
    ScrollBars = TScrollStyle(getEnum(s, ssBoth, "scroll bar style"));
    // Held as a number so that a stored empty set (0) differs from no stored set (-1).
    if (Version >= 4) DisplayOptions = int32_t(get(s, 1));
    get(s, 8);  // the image area's and the control's size: for information only
    get(s, 8);
  }
};

}  // namespace

void TVevozAdView::SetImageHorizAlignment(TIEHAlign Value) {
  // SetAlign takes both axes, so the other one is passed back unchanged.
  fMapping.SetAlign(Value, fMapping.VAlign());
  Update();
}

void TVevozAdView::SetImageVertAlignment(TIEVAlign Value) {
  fMapping.SetAlign(fMapping.HAlign(), Value);
  Update();
}

void TVevozAdView::SaveState(TStream* Stream) {
  Stream->WriteBuffer(StateMagic, 16);
  put(Stream, uint32_t(StateVersion), 4);
  SaveSelectionToStream(Stream);
  put(Stream, std::bit_cast<uint64_t>(ZoomX()), 8);
  put(Stream, std::bit_cast<uint64_t>(ZoomY()), 8);
  put(Stream, uint32_t(ViewX()), 4);
  put(Stream, uint32_t(ViewY()), 4);
  put(Stream, fLegacyBitmap, 1);
  put(Stream, uint8_t(ImageHorizAlignment()), 1);
  put(Stream, uint8_t(ImageVertAlignment()), 1);
  put(Stream, uint8_t(ZoomFilter()), 1);
  put(Stream, uint8_t(BackgroundStyle()), 1);
  put(Stream, uint8_t(DisplayGridKind()), 1);
  put(Stream, AutoStretch(), 1);
  put(Stream, AutoShrink(), 1);
  // put writes the low bytes only, so 4 bytes hold elements with ordinals 0 to 31.
  put(Stream, fSel.Options.Bits64(), 4);
  put(Stream, fInteract.General.Bits64(), 4);
  // Two bytes leave room for ordinals 0 to 15.
  put(Stream, fInteract.Layers.Bits64(), 2);
  put(Stream, ScrollBarsAlwaysVisible(), 1);
  put(Stream, fEnableAlphaChannel, 1);
  put(Stream, uint8_t(ScrollBars()), 1);
  put(Stream, displayToBits(fDisplayOptions), 1);
  // Four numbers of 4 bytes, 16 in all, which Read skips as two of 8.
  for (int32_t v : {ClientW(), ClientH(), Width(), Height()}) put(Stream, uint32_t(v), 4);
  // The layered stream may disturb the selection: it is kept aside meanwhile.
  SaveSelection();
  LayersSaveToStream(Stream, IELayersZlibPixels, false, false, false, false, nullptr);
  // Pops the entry pushed above, so the caller's stack of saved selections keeps its depth.
  RestoreSelection(true, iersNone);
}

void TVevozAdView::SaveState(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  SaveState(&f);
}

void TVevozAdView::LoadState(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadState(&f);
}

void TVevozAdView::LoadState(TStream* Stream) {
  char magic[16];
  Stream->ReadBuffer(magic, 16);
  const int32_t version = int32_t(get(Stream, 4));
  // A foreign stream is left quietly, with 20 bytes already consumed; a version newer than
  // StateVersion raises instead.
  if (std::memcmp(magic, StateMagic, 16) != 0 || version <= 0) return;
  if (version > StateVersion) throw EIEException("View state: unsupported version " + std::to_string(version));
  WaitForImageReady();
  TIEStoredSelection sel;
  // Read whole here but applied last, once the bitmap it must fit has been loaded.
  sel.Read(Stream);
  TIEViewStateFields f;
  f.Read(Stream, version);
  // The interaction sets may refuse (a tool not at hand): before the layers change, and undone
  // when the layers turn out damaged.
  const TIEMouseInteract oldGeneral = fInteract.General;
  const TIEMouseInteractLayers oldLayers = fInteract.Layers;
  // Declared before the try block, so painting stays locked during the undo in the handler as
  // well.
  TPaintLock lock(*this);
  try {
    SetMouseInteractGeneral(TIEMouseInteract::FromBits64(f.General));
    if (f.Layers >= 0) SetMouseInteractLayers(TIEMouseInteractLayers::FromBits64(uint64_t(f.Layers)));
    // A false result is turned into an exception so that it takes the same way back as damaged
    // layers.
    if (!LayersLoadFromStream(Stream, false, nullptr)) throw EIEException("View state: the layers are missing");
  } catch (...) {
    // Undone in the reverse of the order in which the sets were made.
    SetMouseInteractLayers(oldLayers);
    SetMouseInteractGeneral(oldGeneral);
    throw;
  }
  fLegacyBitmap = f.LegacyBitmap;
  fMapping.SetAlign(f.HAlign, f.VAlign);
  SetZoomX(f.ZoomX);
  SetZoomY(f.ZoomY);
  SetViewX(f.ViewX);
  SetViewY(f.ViewY);
  SetZoomFilter(f.ZoomFilter);
  SetBackgroundStyle(f.BackgroundStyle);
  if (f.GridKind >= 0) SetDisplayGridKind(TIEGridKind(f.GridKind));
  // A version 85 stream with the old flag set turns both stretching and shrinking on.
  SetAutoStretch(f.AutoStretch || f.OldFit);
  SetAutoShrink(f.AutoShrink || f.OldFit);
  SetSelectionOptions(TIESelectionOptions::FromBits64(f.SelectionOptions));
  SetScrollBarsAlwaysVisible(f.ScrollBarsAlwaysVisible);
  SetEnableAlphaChannel(f.EnableAlphaChannel);
  SetScrollBars(f.ScrollBars);
  // A stream older than version 4 leaves the present options as they are.
  if (f.DisplayOptions >= 0) fDisplayOptions = displayFromBits(uint64_t(f.DisplayOptions));
  // Comes after the layers because the selection is fitted to the current bitmap. A stored box
  // ending at column 900 moves by 799 - 900 = -101 on a bitmap 800 wide.
  applyStoredSelection(sel, iersMoveToAdapt);
}

void TVevozAdView::ResetState() {
  // Holds updates back until the matching UnlockUpdate, since several of the calls below would
  // update the view on their own.
  LockUpdate();
  SetPlaying(false);
  Deselect();
  LayersClear(true);
  Blank();
  IO()->Params()->SetDefaultParams();
  SetZoom(100);
  SetViewXY(0, 0);
  fMapping.SetAlign(iehCenter, ievCenter);
  // The view may have no fProc; where it has one, both histories go, so that an undo cannot bring
  // back what was just cleared.
  if (fProc) {
    fProc->ClearAllUndo();
    fProc->ClearAllRedo();
  }
  if (!fLegacyBitmap && fIEBitmap) fIEBitmap->SetLocation(ieMemory);
  UnlockUpdate();
}

namespace {

// The sum over a name's characters of (character XOR its position from 1).
int32_t legacyHash(const std::string& Name) {
  // Case and position both count. For "miZoom" the terms are 108 + 107 + 89 + 107 + 106 + 107 =
  // 624, the first entry of LegacyItems.
  int32_t h = 0;
  for (size_t i = 0; i < Name.size(); ++i) h += int32_t(uint8_t(Name[i]) ^ (i + 1));
  return h;
}

// The old set mixed both kinds of tools, so an entry names an element of one present set and holds
// -1 for the other.
struct TLegacyItem {
  int32_t Hash;
  int32_t General;  // a TIEMouseInteractItems element, or -1
  int32_t Layers;   // a TIEMouseInteractLayerItems element, or -1
};

// The items of the old single interaction set by the hash of their names.
constexpr TLegacyItem LegacyItems[] = {
    {624, miZoom, -1}, {829, miScroll, -1}, {1452, miMovingScroll, -1}, {820, miSelect, -1},
    {1530, miSelectPolygon, -1}, {1429, miSelectCircle, -1}, {1201, miSelectZoom, -1},
    {1756, miSelectMagicWand, -1}, {1341, miSelectLasso, -1}, {1708, miSelectChromaKey, -1},
    {1011, miCropTool, -1}, {1136, miBrushTool, -1}, {1089, miCloneTool, -1}, {1233, miRotateTool, -1},
    {1092, miAreaFill, -1}, {1093, miAlphaFill, -1}, {1094, miText, -1}, {1560, miMeasureLength, -1},
    {1381, miMeasureRect, -1}, {1696, miMeasureEllipse, -1}, {1330, miColorPicker, -1},
    {1265, -1, mlMoveLayers}, {1503, -1, mlResizeLayers}, {1490, -1, mlRotateLayers},
    {1893, -1, mlCreateImageLayers}, {1931, -1, mlCreateShapeLayers}, {1801, -1, mlCreateLineLayers},
    {2275, -1, mlCreatePolylineLayers}, {1866, -1, mlCreateTextLayers}, {2378, -1, mlClickCreateLineLayers},
    {2876, -1, mlClickCreatePolylineLayers}, {2789, -1, mlDrawCreatePolylineLayers},
    {1715, -1, mlEditLayerPoints},
};

}  // namespace

void TVevozAdView::LegacyMouseInteract(const TLegacyValue& Value, TIEMouseInteract& General,
                                       TIEMouseInteractLayers& Layers) {
  // The items found are added to General and Layers, which are not cleared here; the caller passes
  // them in empty.
  if (Value.Kind != TLegacyValue::lvSet) throw EIEException("Not a set");
  // The names are read as one text, so a name holding a blank counts as two.
  std::string text;
  for (const std::string& n : Value.Names) text += (text.empty() ? "" : ",") + n;
  size_t i = 0;
  while (i < text.size()) {
    // Cuts at a blank, a comma or a closing bracket. In "miZoom,miScroll" the first name ends at 6
    // and the next search starts at 7.
    const size_t end = text.find_first_of(" ,]", i);
    const std::string name = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    i = end == std::string::npos ? text.size() : end + 1;
    const int32_t h = legacyHash(name);
    // An unknown name matches no entry and is skipped without an error. An empty name hashes to 0,
    // which the table does not hold.
    for (const TLegacyItem& it : LegacyItems) {
      if (it.Hash != h) continue;
      if (it.General >= 0) General.Include(TIEMouseInteractItems(it.General));
      if (it.Layers >= 0) Layers.Include(TIEMouseInteractLayerItems(it.Layers));
    }
  }
}

void TVevozAdView::ReadLegacyProperty(const std::string& Name, const TLegacyValue& Value) {
  if (Name == "AutoFit") {
    // A stored false changes nothing; it does not switch stretching or shrinking off.
    if (Value.Kind == TLegacyValue::lvBoolean && Value.Boolean) {
      SetAutoStretch(true);
      SetAutoShrink(true);
    }
    return;
  }
  if (Name != "MouseInteract") return;  // "FlatScrollBars", "LegacyBitmap": no longer used
  TIEMouseInteract general;
  TIEMouseInteractLayers layers;
  LegacyMouseInteract(Value, general, layers);
  // An empty set is not applied, so an old property that names just layer tools leaves the general
  // interaction alone.
  if (!general.Empty()) SetMouseInteractGeneral(general);
  if (!layers.Empty()) SetMouseInteractLayers(layers);
}
