/*
 * Supplies the vocabulary the thumbnail view shares with its handlers: modes, text kinds, sort
 * keys, option sets and callback signatures. Item enumerations number their members from 0 and are
 * combined through the TIESet aliases, while the remaining ones are used as single values. Text
 * kinds and sort keys feed the display-text functions, which turn them into strings for a given
 * image. Handlers receive the sender first and, in the filter and text events, answer through a
 * reference parameter.
 */
#pragma once
// The enumerations and event types of the thumbnail view (TIECustomMView, browser/mview.h).
#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/iset.h"
#include "platform/rtl/object.h"

enum TIEStoreType : int { ietNormal = 0, ietThumb = 1, ietFastThumb = 2 };
enum TIEFolderImageType : int { ieftSupportedImage = 0, ieftFile = 1, ieftFolder = 2 };
// Bottom is numbered before info, so a loop that wants top, info, bottom has to name the
// positions, as GetImageHintText does.
enum TIEMTextPos : int { iemtpTop = 0, iemtpBottom = 1, iemtpInfo = 2 };
enum TIEThumbSizeType : int { itsImage = 0, itsCell = 1, itsOuter = 2 };
enum TIEAfterEvent : int {
  ieaeMouseDown = 0, ieaeMouseUp = 1, ieaeKeyDown = 2, ieaeKeyUp = 3, ieaePaint = 4, ieaeScroll = 5
};
enum TIEMDisplayMode : int { mdGrid = 0, mdSingle = 1 };
enum TIEMStyle : int { iemsFlat = 0, iemsLargeFlat = 1, iemsFlatAndWide = 2, iemsColumns = 3, iemsFilenames = 4 };
enum TIEBiDiMode : int { bdLeftToRight = 0, bdRightToLeft = 1 };

// What a text position shows when the image holds no text of its own.
enum TIEVevozAdMViewDefaultText : int {
  // Also the answer of MacroToDefaultText for text that is no macro, and the value that turns a
  // text band off.
  iedtNone = 0,
  iedtFilename = 1,
  iedtFilenameNoExt = 2,
  iedtFilePath = 3,
  iedtImageDimensions = 4,
  iedtImageDimAndSize = 5,
  iedtFileSize = 6,
  iedtFileCreateDate = 7,
  iedtFileCreateDateTime = 8,
  iedtFileCreateDateAndSize = 9,
  iedtFileEditDate = 10,
  iedtFileEditDateTime = 11,
  iedtFileEditDateAndSize = 12,
  iedtFileType = 13,
  iedtFileExt = 14,
  // The layer kinds from here to iedtLayerSizeAndPos have no macro, and ImageGetDisplayText gives
  // empty text for them.
  iedtLayerName = 15,
  iedtLayerNameKind = 16,
  iedtLayerNameInfo = 17,
  iedtLayerDescription = 18,
  iedtLayerKind = 19,
  iedtLayerPosition = 20,
  iedtLayerSize = 21,
  iedtLayerSizeAndPos = 22,
  // Makes a position editable: IE_SetDisplayText stores text under this kind alone.
  iedtCustom = 23
};

// Sort keys; the filter reads its field from the same list.
enum TIEVevozAdMViewSortBy : uint8_t {
  // Gives the stored file name, path included, where iesbFilenameWithoutPath gives the display
  // name.
  iesbFilename = 0,
  iesbTopText = 1,
  iesbBottomText = 2,
  iesbInfoText = 3,
  iesbImageSize = 4,
  iesbFilenameWithoutPath = 5,
  iesbFileExtension = 6,
  iesbFileSize = 7,
  iesbCreateDate = 8,
  iesbEditDate = 9,
  iesbFileType = 10,
  // This key and the two after it have no display text; ImageGetDisplayText returns an empty
  // string for them.
  iesbRandom = 11,
  iesbCustom = 12,
  iesbNone = 13
};

enum TIEMMouseInteractItem : int { mmiScroll = 0, mmiSelect };
using TIEMMouseInteract = TIESet<TIEMMouseInteractItem, 8>;
enum TIEMKeyInteractItem : int { mkiMoveSelected = 0, mkiLetterNavigation, mkiScrollView };
using TIEMKeyInteract = TIESet<TIEMKeyInteractItem, 8>;
enum TIEMIOOptionsExItem : int { ieixLoadOnlyByFileExt = 0, ieixWantParams, ieixRemoveCorrupted };
using TIEMIOOptionsEx = TIESet<TIEMIOOptionsExItem, 8>;
// The eleven items run from 0 to 10, which is why their set is declared with 16 rather than 8.
enum TIEMultiSelectionOption : int {
  iemoRegion = 0, iemoSelectOnMouseUp, iemoLeaveOneSelected, iemoRegionOnShift, iemoOptimizeForDragging,
  iemoSelectOnRightClick, iemoForceCTRLKey, iemoHideSelectionRect, iemoDontSortMultiSelection,
  iemoPreventRectSelection, iemoDontSelectOnAdd
};
using TIEMultiSelectionOptions = TIESet<TIEMultiSelectionOption, 16>;
// With ietxOnlyShowIcons set, the dimensions text has to fetch an image's parameters on demand, as
// its original width may still be 0.
enum TIEMThumbnailOptionsExItems : int {
  ietxCenterThumbnailColumn = 0, ietxShowIconForUnknownFormat, ietxShowIconWhileLoading, ietxShowShadowForIcons,
  ietxShowShadowForFolders, ietxEnableInternalIcons, ietxStretchSmallImages, ietxOnlyShowIcons,
  ietxFillWithImgBackground, ietxDrawTextFullWidth, ietxAutoPadThumbnailColumns, ietxCenterSingleFrame,
  ietxShowPreviewWhileDragging
};
using TIEMThumbnailOptionsEx = TIESet<TIEMThumbnailOptionsExItems, 16>;
enum TIEMPopupMode : int { impDefault = 0, impSelection };
using TIEMPopupModes = TIESet<TIEMPopupMode, 8>;
// The commands of the thumbnail view's context menus (TIEMenuItem::Command). The layers list
// offers the attached image view's layer commands as iemcmdViewCommand + their number there.
enum TIEMViewCommand : int32_t {
  // Numbering starts at 1 and runs on to 17 for iemcmdRenameLayer, so inserting a command in the
  // middle renumbers those after it.
  iemcmdViewStyle = 1, iemcmdColumns, iemcmdSortByName, iemcmdSortByDate, iemcmdSelectAll, iemcmdPrint,
  iemcmdRotateLeft, iemcmdRotateRight, iemcmdRefresh, iemcmdNewFolder, iemcmdPasteFiles, iemcmdFolderProperties,
  iemcmdOpenFile, iemcmdCutFiles, iemcmdCopyFiles, iemcmdFileProperties, iemcmdRenameLayer,
  // A base, not a command: layer command 5 travels as 1005. The view's own commands must stay
  // below 1000 to remain distinguishable.
  iemcmdViewCommand = 1000
};
using TIEMViewChangeEvent = std::function<void(TObject* Sender, int32_t Change)>;
using TIEMAfterEvent = std::function<void(TObject* Sender, TIEAfterEvent Event)>;
using TIEMFilterEvent = std::function<void(TObject* Sender, int32_t Index, const std::string& FileName, bool& Show)>;
using TIEMGetTextEvent = std::function<void(TObject* Sender, int32_t Index, TIEMTextPos Position, std::string& Text)>;
// How files above DeproritizeLargeImages load: last, or last and through their embedded thumbnail.
enum TIEMLargeImageMethod : int { ieliDelayed = 0, ieliThumbnail };
