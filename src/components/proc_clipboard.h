#pragma once
// The clipboard work of the processing component (vevozad_proc_clipboard.cpp): copies and cuts of
// the whole image, of the selection or of the selected layers, and pastes of the clipboard's
// picture over the image or into the selection. The component's clipboard members hand over here.
#include <cstdint>

class TIEBitmap;
class TIELayeredView;
class TVevozAdProc;

class TIEProcClipboard {
public:
  explicit TIEProcClipboard(TVevozAdProc& Proc) : fProc(Proc) {}

  // The view whose selected layers (other than the background) can be copied, else null.
  TIELayeredView* LayersToCopy() const;
  // Copy and cut of the selected layers: their layered stream and, for other programs, the current
  // layer's picture.
  bool CopyLayers(bool Cut, bool DeleteOnly);
  bool CopyFullImage(bool Cut, bool DeleteOnly);
  // The selected pixels (the rest in the background colour) go to the clipboard; a cut fills them
  // with the background, and with CutAlpha makes them transparent.
  bool CopySelection(bool Cut, bool CutAlpha, bool DeleteOnly);
  bool PasteFullImage();
  // The clipboard's picture as a new image layer of the attached view: its index, -1 when nothing
  // was pasted. Undone as one step: the stack goes back to what it was before the paste.
  int32_t PastePictureAsLayer();
  // The picture on the clipboard (RAW, PNG or DIB) stretched into the selection's box.
  bool PasteIntoSelection(bool MergeAlpha, bool MaintainAspectRatio, bool CanStretch);
  // Decodes the first present of RAW, PNG, DIB and a metafile (PNG and metafiles only for a
  // FullImage paste) into Dest, from a clipboard the caller holds open. Format is the one chosen
  // (0 when none is present). False when none is present or the chosen one is refused.
  static bool ReadClipboardImage(bool FullImage, TIEBitmap& Dest, uint32_t& Format);

private:
  TVevozAdProc& fProc;
};
