#pragma once
// The one record that holds all settings state; owned by the master TIEGlobalSettings.
// Private to the settings sources.
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/core_services.h"
#include "core/service_record.h"
#include "core/settings.h"


// Processor test of the MMX default.
bool IEProcessorHasMMX();

struct TIEGlobalSettingsData {
#define IE_FIELD(T, Name, Def) T f##Name = Def;
  IE_SETTINGS_VALUES(IE_FIELD)
  IE_SETTINGS_RECORDS(IE_FIELD)
  IE_SETTINGS_FACTS(IE_FIELD)
#undef IE_FIELD

  TMsgLanguage fMsgLanguage = msSystem;
  TIEDialogBackgroundStyle fDialogBackgroundStyle = iedbDefault;
  std::shared_ptr<TBitmap> fDialogBackgroundImage;
  std::optional<TIEFontDesc> fDefaultDialogFont;
  std::string fColorDialogCustomColors;

  TIEImagingEngine fJPEGEngine = ieenAuto;
  TIEImagingEngine fPNGEngine = ieenAuto;
  TIEImagingEngine fJPEG2000Engine = ieenAuto;
  TIEImagingEngine fRawEngine = ieenAuto; // CameraRawEngine
  // The resolved engines, cached by the first reader: codecs resolve them on worker threads.
  std::atomic<TIEImagingEngine> fActiveJPEGEngine{ieenAuto};
  std::atomic<TIEImagingEngine> fActivePNGEngine{ieenAuto};
  std::atomic<TIEImagingEngine> fActiveJPEG2000Engine{ieenAuto};
  std::atomic<TIEImagingEngine> fActiveRawEngine{ieenAuto};

  std::vector<TIEFileFormatInfo*> fFileFormats;
  std::array<TShortCut, IEKeyboardShortcutCount> fKeyboardShortcuts{};
  std::array<std::string, ieuMiles + 1> fMeasureUnits;
  std::vector<TIEToolbarBase*> fToolbarList;
  std::shared_ptr<TImageList> fPopupMenuImageList;
  int32_t fPopupMenuImageListHue = 0; // the hue the list was built for (its Tag)
  TIEVersion fVersion;

  // The defaults that are not constants: tables, the version date and the measured system facts.
  TIEGlobalSettingsData();
};
