#pragma once
// The plain properties of TIEGlobalSettings, each once: type, name, default.
// One list generates the field of the shared settings record, its default, and the getter and
// setter of every settings instance, so no property can miss the forwarding to the master.
// Properties with behaviour of their own are written out in settings.h.
//
// A default that contains commas is wrapped in parentheses.

// Read/write value properties: Name() and SetName(v).
#define IE_SETTINGS_VALUES(X)                                                                                \
  /* Resampling, previews and dialogs */                                                                     \
  X(TResampleFilter, DefaultResampleFilter, rfFastLinear)                                                    \
  X(TResampleFilter, DefaultPreviewsZoomFilter, rfFastLinear)                                                \
  X(THistogramScale, DefaultPreviewHistogramScale, iehsLinearClipped)                                        \
  X(TIEAntialiasMode, DefaultRotateAntiAlias, ierFast)                                                       \
  X(TIEBackgroundStyle, PreviewImageBackgroundStyle, iebsSolid)                                              \
  X(TColor, PreviewImageBackgroundColor, clBtnFace)                                                          \
  X(std::string, PreviewAdditionalMultipageExts, "mpg,mpeg,wmv,avi")                                         \
  X(TIEDialogsMeasureUnit, DialogMeasureUnit, ieduInches)                                                    \
  X(TIEDialogCenter, DefDialogCenter, nullptr)                                                               \
  X(double, DefaultDialogFont_Height, 0)                                                                     \
  X(bool, UseButtonGlyphsInDialogs, false)                                                                   \
  X(bool, UseWindowsOpenSaveDialogs, false)                                                                  \
  X(int32_t, OpenDialogMaxMultiSelFiles, 1000)                                                               \
  X(int32_t, IOPreviewsDialogWidth, 0)                                                                       \
  X(int32_t, IOPreviewsDialogLeft, -1)                                                                       \
  X(int32_t, IOPreviewsDialogTop, -1)                                                                        \
  X(int32_t, IOPreviewsDialogHeight, 0)                                                                      \
  X(bool, LayerPropertiesAdvancedTab, false)                                                                 \
  X(int32_t, LayerPropertiesDialogWidth, 0)                                                                  \
  X(int32_t, LayerPropertiesDialogLeft, -1)                                                                  \
  X(int32_t, LayerPropertiesDialogTop, -1)                                                                   \
  X(int32_t, LayerPropertiesDialogHeight, 0)                                                                 \
  X(double, PrintDialogMarginsIncrement, 0.01)                                                               \
  X(double, PrintDialogMarginsMinValue, 0)                                                                   \
  X(TIEDPIScaling, AutoScale, iedsEnabled)                                                                   \
  X(bool, EnableTheming, true)                                                                               \
  X(int32_t, CustomHintTimeout, 10000)                                                                       \
  /* Bitmap storage, memory and threads */                                                                   \
  X(int64_t, DefMinFileSize, -1)                                                                             \
  X(bool, AutoLocateOnDisk, true)                                                                            \
  X(bool, AutoFragmentBitmap, true)                                                                          \
  X(std::string, TempPath, "")                                                                               \
  X(int32_t, BufferedReadStreamSize, 1024)                                                                   \
  X(int32_t, ImageProcMaxThreads, 4)                                                                         \
  X(int64_t, ImageProcThreadsMinSize, 65536)                                                                 \
  X(int32_t, DefaultCoresCount, -1)                                                                          \
  X(int32_t, ProcessingDelayInterval, 100)                                                                   \
  X(bool, MMX, IEProcessorHasMMX())                                                                          \
  X(bool, UseGDIPlus, true)                                                                                  \
  X(bool, EnableDLLMode, false)                                                                              \
  /* Colour */                                                                                               \
  X(TIEConvertColorFunction, ConvertColorFunction, DefaultConvertColor)                               \
  X(bool, UseCMYKProfile, true)                                                                              \
  X(bool, EnableCMS, false)                                                                                  \
  X(bool, ApplyColorProfileOnRendering, true)                                                                \
  X(int32_t, RedToGrayCoef, 21)                                                                              \
  X(int32_t, GreenToGrayCoef, 71)                                                                            \
  X(int32_t, BlueToGrayCoef, 8)                                                                              \
  X(int32_t, ColorReductionAlgorithm, -1)                                                                    \
  X(int32_t, ColorReductionQuality, -1)                                                                      \
  /* Input and output */                                                                                     \
  X(int32_t, DefaultDpiX, 300)                                                                               \
  X(int32_t, DefaultDpiY, 300)                                                                               \
  X(bool, AutoAdjustDPI, false)                                                                              \
  X(bool, AutoSetBitDepth, false)                                                                            \
  X(bool, UseEXIFDateTime, false)                                                                            \
  X(TIEEXIFInteroperabilityIndexUsage, EXIFInteroperabilityIndexUsage, ieiiApplyAndReset)                    \
  X(TIEEXIFMakerNotesHandling, EXIFMakerNotesHandling, iemhDecodeOrDiscardRaw)                               \
  X(bool, UTF8EncodeImagingAnnot, true)                                                                      \
  X(int32_t, ObjectsTIFFTag, 40101)                                                                          \
  X(bool, UseRelativeStreams, false)                                                                         \
  X(bool, UseDefaultFileExists, false)                                                                       \
  X(TColor, EMFBackgroundColor, clNone)                                                                      \
  X(int32_t, MaxImageEMFSize, 8000)                                                                          \
  X(int32_t, MaxImageEMFMatrixSize, 64000000)                                                                \
  /* Largest image (width x height) a reader or a file-sized canvas may allocate; 0: none */            \
  X(int64_t, MaxImagePixels, 536870912)                                                                      \
  /* The most bytes the frames of one multi-frame file may take in an image collection: a load of */         \
  /* all of them (a video, an animated GIF, a TIFF's pages, DICOM frames...: their pictures as the */        \
  /* collection stores them), or a listing of a video's frames to load on demand (its entries). */           \
  /* 0 or less: none. A load also stays within the memory available and, once the collection's */            \
  /* store spills into a file, the temporary folder's free space (less its reserve). */                      \
  X(int64_t, MaxFramesLoadSize, 4294967296)                                                                  \
  X(bool, DICOMKeepMainImageTag, false)                                                                      \
  X(TIEDICOMWindowingStrategy, DICOMWindowingStrategy, iewsCalculateFromActualPixels)                        \
  X(int32_t, JPEG2000SliceMemoryThreshold, 300000000)                                                        \
  X(std::string, WICFileTypes, "")                                                                           \
  X(TIEClipboardCopyFormats, ClipboardCopyFormats, (TIEClipboardCopyFormats{iefVevozAd}))                    \
  X(bool, AutoPromptForPassword, true)                                                                       \
  X(std::string, ProxyAddress, "")                                                                           \
  X(std::string, ProxyUser, "")                                                                              \
  X(std::string, ProxyPassword, "")                                                                          \
  /* Downloads: the largest body accepted in bytes (0 or less: none), and a PEM file of */                  \
  /* certificates trusted besides the system's (empty: the system's only) */                                 \
  X(int64_t, MaxDownloadSize, 1073741824)                                                                    \
  X(std::string, DownloadCAFile, "")                                                                         \
  /* Plug-ins */                                                                                             \
  X(TIEPlugIns, ActivePlugIns, TIEPlugIns())                                                                 \
  X(std::string, DLLLoadingLog, "")                                                                          \
  /* Scanner acquisition */                                                                                  \
  X(bool, ReleaseTwainResources, false)                                                                      \
  X(bool, ReuseTwainWindowHandle, false)                                                                     \
  X(uint32_t, TwainTransferBufferSize, 1048576)                                                              \
  X(bool, TwainCropBufferedTransferedImage, true)                                                            \
  X(bool, ModelessSelectTwainSource, false)                                                                  \
  X(bool, IsInsideTwain, false)                                                                              \
  /* View, grid and measurement */                                                                           \
  X(int32_t, GridMajorStep, 0)                                                                               \
  X(int32_t, GuidelineCount, 5)                                                                              \
  X(int32_t, MinZoomDisplayGrid, 400)                                                                        \
  X(TColor, SelectionGridColor, 0xA0A0A0)                                                                    \
  X(int32_t, PolygonAutoCloseDistance, 10)                                                                   \
  X(TIEUnits, DefaultMeasureUnit, ieuPixels)                                                                 \
  X(int32_t, MeasureDecimalPlaces, 2)                                                                        \
  X(int32_t, ThumbnailSize, 250)                                                                             \
  X(std::string, MViewExplorerThumbnailExts,                                                                 \
    "*.AVI;*.MPG;*.MPEG;*.WMV;*.ASF;*.IVF;*.WM;*.MP4;*.MOV;*.QT;*.RM;*.M2TS;*.MTS;*.MOD;")                   \
  /* Layers */                                                                                               \
  X(TIEShape, DefaultLayerShape, iesEllipse)                                                                 \
  X(std::string, DefaultLayerText, "")                                                                       \
  X(bool, DefaultLayerEnableFormatting, false)                                                               \
  X(TIELayerFastDrawingEffects, LayerFastDrawingEffects,                                                     \
    (TIELayerFastDrawingEffects{ieleNoAntiAlias, ieleNoImageFilters, ieleNoFeathering, ieleNoRotationFilter, \
                                ieleNoSoftShadows, ieleNoUpdateWhileSizing}))                                \
  X(int32_t, LayerCurveQuality, 4)                                                                           \
  X(int32_t, LayerShadowAlphaThreshold, 50)                                                                  \
  X(int32_t, LayerRotationGripMaxDist, 70)                                                                   \
  X(bool, IEVectBeingUsed, false)                                                                            \
  /* Toolbars and context menus of the component pack */                                                     \
  X(bool, ToolbarsAllowExtraControls, true)                                                                  \
  X(TVevozAdViewButtons, ImageViewingPopupMenu, (TVevozAdViewButtons{ivbImagePrint, ivbImageZoom}))          \
  X(TVevozAdViewButtons, ImageEditingPopupMenu,                                                              \
    (TVevozAdViewButtons{ivbImageZoom, ivbImageClipboard, ivbImageEditRotate, ivbImageEditOther,             \
                         ivbImageEditUndo}))                                                                 \
  X(TVevozAdViewButtons, ImageSelectionPopupMenu,                                                            \
    (TVevozAdViewButtons{ivbImageClipboard, ivbImageEditOther}))                                             \
  X(TVevozAdViewButtons, LayerEditingPopupMenu,                                                              \
    (TVevozAdViewButtons{ivbImageZoom, ivbImageClipboard, ivbImageEditUndo, ivbLayersEdit}))                 \
  X(TVevozAdViewButtons, LayerSelectionPopupMenu,                                                            \
    (TVevozAdViewButtons{ivbLayersStyle, ivbLayersRotate, ivbLayersSize, ivbLayersProps,                     \
                         ivbLayersPropsDlg}))                                                                \
  X(TVevozAdViewButtons, PdfViewingPopupMenu, (TVevozAdViewButtons{ivbImagePrint, ivbImageZoom}))            \
  X(TVevozAdViewButtons, PdfEditingPopupMenu,                                                                \
    (TVevozAdViewButtons{ivbImagePrint, ivbImageZoom, ivbImageEditRotate, ivbImageEditOther}))               \
  X(TVevozAdMViewButtons, MViewDefaultPopupMenu,                                                             \
    (TVevozAdMViewButtons{imbViewStyle, imbViewColumns, imbSorting}))                                        \
  X(TVevozAdMViewButtons, MViewSelectionPopupMenu,                                                           \
    (TVevozAdMViewButtons{imbSelect, imbImagePrint, imbImageRotate}))                                        \
  X(TVevozAdMViewButtons, FolderMViewDefaultPopupMenu,                                                       \
    (TVevozAdMViewButtons{imbViewStyle, imbViewColumns, imbSorting, imbFolderRefresh, imbFolderEdit,         \
                          imbFolderProperties}))                                                             \
  X(TVevozAdMViewButtons, FolderMViewSelectionPopupMenu,                                                     \
    (TVevozAdMViewButtons{imbImagePrint, imbImageRotate, imbFileExecute, imbFileClipboard,                   \
                          imbFileProperties}))                                                               \
  X(TVevozAdLayerMViewButtons, LayerMViewDefaultPopupMenu,                                                   \
    (TVevozAdLayerMViewButtons{ilbViewStyle, ilbViewColumns, ilbLayersEdit, ilbLayersUndo}))                 \
  X(TVevozAdLayerMViewButtons, LayerMViewSelectionPopupMenu,                                                 \
    (TVevozAdLayerMViewButtons{ilbLayersEditCurrent, ilbLayersGroup, ilbLayersRename, ilbLayersProps}))      \
  X(TIERichEditButtons, RichEditorPopupMenu,                                                                 \
    (TIERichEditButtons{irbRichEditSelect, irbRichEditClipboard, irbRichEditUndo}))                          \
  X(TIERichEditButtons, TextEditorPopupMenu,                                                                 \
    (TIERichEditButtons{irbRichEditSelect, irbRichEditClipboard, irbRichEditOther, irbRichEditUndo}))        \
  X(int32_t, PopupMenuImageHue, 0)

// Read/write records that callers also change in place: Name() gives a reference to the
// master's record, SetName(v) replaces it.
#define IE_SETTINGS_RECORDS(X)                                                                               \
  X(TIEHintStyle, HintStyle, TIEHintStyle())                                                                 \
  X(TIOParamDefaults, IOParamDefaults, TIOParamDefaults())                                                   \
  X(TIEPdfViewerDefaults, PdfViewerDefaults, TIEPdfViewerDefaults())                                         \
  X(TIEPenDesc, GridPen, (TIEPenDesc{clBlack, 1, psSolid, pmNot}))                                           \
  X(TVevozAdViewToolbarParams, ImageViewingToolbar,                                                          \
    (TVevozAdViewToolbarParams{{ivbImageOpen, ivbImageSave, ivbImageSeek, ivbImagePrint, ivbImageZoom,       \
                                ivbMouseZoomAndScroll, ivbMouseMeasure}}))                                   \
  X(TVevozAdViewToolbarParams, ImageEditingToolbar,                                                          \
    (TVevozAdViewToolbarParams{{ivbImageOpen, ivbImageSave, ivbImageZoom, ivbImageClipboard,                 \
                                ivbMouseZoomAndScroll, ivbMouseSelect, ivbImageEditRotate, ivbImageEditFlip, \
                                ivbImageEditOther, ivbImageEditDialogPreview, ivbImageEditColors,            \
                                ivbImageEditColorPreview, ivbImageEditTools, ivbImageEditUndo}}))            \
  X(TVevozAdViewToolbarParams, ImageSelectionToolbar,                                                        \
    (TVevozAdViewToolbarParams{{ivbImageClipboard, ivbImageEditOther, ivbImageEditDialogPreview,             \
                                ivbImageEditColors, ivbImageEditColorPreview}}))                             \
  X(TVevozAdViewToolbarParams, LayerEditingToolbar,                                                          \
    (TVevozAdViewToolbarParams{{ivbImageZoom, ivbImageClipboard, ivbMouseZoomAndScroll,                      \
                                ivbMouseLayerEditing, ivbImageEditUndo, ivbLayersOpenSave, ivbLayersEdit,    \
                                ivbLayersEditCurrent, ivbLayersGroup, ivbLayersStyle, ivbLayersRotate,       \
                                ivbLayersSize, ivbLayersFont, ivbLayersFontStyle, ivbLayersFontAlignment,    \
                                ivbLayersProps, ivbLayersPropsDlg, ivbLayersMoveAndAlign}}))                 \
  X(TVevozAdViewToolbarParams, LayerSelectionToolbar,                                                        \
    (TVevozAdViewToolbarParams{{ivbLayersStyle, ivbLayersRotate, ivbLayersSize, ivbLayersFont,               \
                                ivbLayersFontStyle, ivbLayersProps, ivbLayersPropsDlg}}))                    \
  X(TVevozAdViewToolbarParams, PdfViewingToolbar,                                                            \
    (TVevozAdViewToolbarParams{                                                                              \
        {ivbImageOpen, ivbImageSeek, ivbImagePrint, ivbImageZoom, ivbMouseZoomAndScroll, ivbMouseSelect}}))  \
  X(TVevozAdViewToolbarParams, PdfEditingToolbar,                                                            \
    (TVevozAdViewToolbarParams{{ivbImageOpen, ivbImageSave, ivbImageSeek, ivbImagePrint, ivbImageZoom,       \
                                ivbImageClipboard, ivbMouseZoomAndScroll, ivbMouseSelect,                    \
                                ivbImageEditRotate, ivbImageEditOther}}))                                    \
  X(TIERichEditToolbarParams, RichEditorToolbar,                                                             \
    (TIERichEditToolbarParams{{irbRichEditFont, irbRichEditFontStyle, irbRichEditAlignment,                  \
                               irbRichEditBullets, irbRichEditSpellChecking}}))

// Facts about the system, measured once when the master is created: Name() only.
// The defaults here are the classic desktop values, kept where nothing can be measured.
#define IE_SETTINGS_FACTS(X)                                                                                 \
  X(TIEOpSys, OpSys, ieosUnknown)                                                                            \
  X(int32_t, SystemColors, 32)                                                                               \
  X(int32_t, SystemDpiX, 96)                                                                                 \
  X(int32_t, SystemDpiY, 96)                                                                                 \
  X(bool, IsRemoteSession, false)                                                                            \
  X(int32_t, EdgeX, 2)                                                                                       \
  X(int32_t, EdgeY, 2)                                                                                       \
  X(int32_t, BorderX, 1)                                                                                     \
  X(int32_t, BorderY, 1)                                                                                     \
  X(int32_t, VScrollWidth, 17)                                                                               \
  X(int32_t, HScrollHeight, 17)
