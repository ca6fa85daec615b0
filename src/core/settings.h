#pragma once
// TIEGlobalSettings: every library-wide default and switch of the imaging layer.
//
// There is one master instance, reached through GetGlobalSettings(). All settings state lives in
// one record owned by the master; any further instance is a proxy whose every property and
// method reads and writes the master's record. Events are the exception: each instance has its
// own (OnGetLanguageWord and OnPassword handlers of all instances are called in creation order).
//
// The settings are written on the main thread before work starts; workers only read them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/defs.h"
#include "core/message_words.h"
#include "core/settings_properties.h"
#include "core/settings_types.h"
#include "platform/gui/colors.h"
#include "platform/gui/font_desc.h"
#include "platform/rtl/object.h"

class TBitmap;
class TImageList;
class TIEFileFormatInfo;
struct TIEGlobalSettingsData;

// A component that refreshes its texts when the message language changes.
class IIELanguageUpdatable {
public:
  virtual ~IIELanguageUpdatable() = default;
  virtual void UpdateLanguage() = 0;
};

// The MeasureUnits default names and the KeyboardShortcuts defaults, indexed by their enumerations.
extern const char* const IEDefaultMeasureUnits[ieuMiles + 1];
extern const TShortCut IEDefaultKeyboardShortcuts[IEKeyboardShortcutCount];

class TIEGlobalSettings : public TObject {
public:
  // The first instance created while no instance list exists becomes the master and takes the
  // defaults; later ones are proxies. Owner is kept for the caller; it does not own the object.
  explicit TIEGlobalSettings(TObject* Owner = nullptr);
  ~TIEGlobalSettings() override;

  bool IsMaster() const { return fAuthoritative; }
  TObject* Owner() const { return fOwner; }

  // ---- Plain properties (see settings_properties.h for the list and defaults) ----
#define IE_DECLARE_VALUE(T, Name, Def)                                                                       \
  T Name() const;                                                                                            \
  void Set##Name(const T& v);
#define IE_DECLARE_RECORD(T, Name, Def)                                                                      \
  T& Name();                                                                                                 \
  const T& Name() const;                                                                                     \
  void Set##Name(const T& v);
#define IE_DECLARE_FACT(T, Name, Def) T Name() const;
  IE_SETTINGS_VALUES(IE_DECLARE_VALUE)
  IE_SETTINGS_RECORDS(IE_DECLARE_RECORD)
  IE_SETTINGS_FACTS(IE_DECLARE_FACT)
#undef IE_DECLARE_VALUE
#undef IE_DECLARE_RECORD
#undef IE_DECLARE_FACT

  // ---- Language and words ----
  TMsgLanguage MsgLanguage() const;
  // On a change: loads the language library when a non-English language is chosen on an
  // English system, stores the value and calls UpdateLanguage.
  void SetMsgLanguage(TMsgLanguage v);
  // MsgLanguage, with msSystem resolved from the system's language (may stay msSystem for an
  // unlisted Chinese variant).
  TMsgLanguage CurrentMsgLanguage() const;
  bool MsgLanguage_IsEnglish() const;
  // The 26 languages offered for selection, in display order (msUser is not offered).
  TMsgLanguages GetLanguages() const;
  void SetLanguageWord(TMsgLanguage lang, TMsgLanguageWords msg, const std::string& trans);
  void SetLanguageWordA(TMsgLanguage lang, TMsgLanguageWords msg, const std::string& trans);
  std::string GetLanguageWord(TMsgLanguageWords msg) const;
  // Tells every registered IIELanguageUpdatable to refresh its texts, in registration order.
  void UpdateLanguage();

  // ---- Dialogs ----
  // iedbCustom reads as iedbDefault unless a background image of non-zero size is set.
  TIEDialogBackgroundStyle DialogBackgroundStyle() const;
  void SetDialogBackgroundStyle(TIEDialogBackgroundStyle v);
  // Shared with the caller; empty = none.
  std::shared_ptr<TBitmap> DialogBackgroundImage() const;
  void SetDialogBackgroundImage(std::shared_ptr<TBitmap> v);
  // Empty until the dialog helpers create one from the screen's icon font.
  std::optional<TIEFontDesc> DefaultDialogFont() const;
  void SetDefaultDialogFont(const std::optional<TIEFontDesc>& v);
  // Empty text reads as the 16 built-in custom colours of the colour dialog.
  std::string ColorDialogCustomColors() const;
  void SetColorDialogCustomColors(const std::string& v);

  // ---- Storage ----
  std::string DefTempPath() const; // the same value as TempPath
  void SetDefTempPath(const std::string& v);
  int32_t CoreCount() const; // logical processors, asked on every read

  // ---- Formats ----
  // The format registry (entries owned by the registry). GetFileFormat raises EIEException for an
  // index outside the list.
  const std::vector<TIEFileFormatInfo*>& FileFormats() const;
  void SetFileFormats(const std::vector<TIEFileFormatInfo*>& v);
  int32_t FileFormatCount() const;
  TIEFileFormatInfo* GetFileFormat(int32_t Index) const;

  // ---- Imaging engines and plug-ins ----
  // Setting a configured engine also forgets the resolved engine of that format.
  TIEImagingEngine JPEGEngine() const;
  void SetJPEGEngine(TIEImagingEngine v);
  TIEImagingEngine PNGEngine() const;
  void SetPNGEngine(TIEImagingEngine v);
  TIEImagingEngine JPEG2000Engine() const;
  void SetJPEG2000Engine(TIEImagingEngine v);
  TIEImagingEngine CameraRawEngine() const;
  void SetCameraRawEngine(TIEImagingEngine v);
  // The engine the codecs use for a format: the cached resolution, or (Recheck, or nothing
  // cached) the configured engine resolved again.
  TIEImagingEngine ActiveJPEGEngine(bool Recheck = false);
  TIEImagingEngine ActivePNGEngine(bool Recheck = false);
  TIEImagingEngine ActiveJPEG2000Engine(bool Recheck = false);
  TIEImagingEngine ActiveCameraRawEngine(bool Recheck = false);
  // Sets CameraRawEngine, JPEGEngine, PNGEngine and JPEG2000Engine to Engine.
  void SetImagingEngines(TIEImagingEngine Engine);
  // File-type id through which PDF files are read: iofPDF (PDFium), iofPDFPlugIn, iofMagickPDF, or
  // iofUnknown.
  int32_t ActivePDFPlugIn() const;
  // Loads the external plug-in libraries (empty set = all six) from the program's folder
  // (ExeFolderOnly) or the system's search order; returns ActivePlugIns.
  TIEPlugIns RegisterPlugIns(TIEPlugIns PlugIns = TIEPlugIns(), bool ExeFolderOnly = true);
  TIEPlugIns RegisterPlugIns(const std::string& DLLPath, TIEPlugIns PlugIns);
  TVevozAdModules VevozAdModules() const;
  const TIEVersion& VevozAdVersion() const;

  // ---- Colour ----
  // (RedToGrayCoef r + GreenToGrayCoef g + BlueToGrayCoef b) div 100.
  int32_t RGBToGray(const TRGB& rgb) const;

  // ---- Indexed properties ----
  TShortCut KeyboardShortcuts(TIEKeyboardShortcut Shortcut) const;
  void SetKeyboardShortcuts(TIEKeyboardShortcut Shortcut, TShortCut v);
  std::string MeasureUnits(TIEUnits Unit) const;
  void SetMeasureUnits(TIEUnits Unit, const std::string& v);

  // ---- System facts ----
  bool UnicodeOS() const; // OpSys after ieosWinME (an unknown system counts as the newest)
  // The pens, touch screens and touch pads there now (0 without a GUI application).
  int32_t PointerDeviceCount() const;

  // ---- Toolbars and menus of the component pack ----
  // The glyphs of the popup menus, tinted to PopupMenuImageHue; null when the hue is -900.
  TImageList* PopupMenuImageList();
  void AddToolbar(TIEToolbarBase* aToolbar);    // not owned
  void RemoveToolbar(TIEToolbarBase* aToolbar); // removes without freeing
  void UpdateToolbars(bool FullUpdate);
  // Escape (character 27) closes the form Sender.
  void GenericFormKeyPressEvent(TObject* Sender, char& Key);

  // ---- Passwords ----
  // For PDF (iofPDF) and ZIP (iofZIP) files: asks the OnPassword handlers of all instances, then
  // (AutoPromptForPassword, on the GUI thread only) the user in an input box. True when a
  // non-empty password was obtained.
  bool IERequestPassword(TObject* Sender, const std::string& Filename, int32_t FileType,
                         std::string& Password);

  // ---- Events (per instance) ----
  TIEGetLanguageWordEvent OnGetLanguageWord;
  TIEPasswordEvent OnPassword;
  TIEAddButtonEvent OnAddToolbarButton;
  TIEAddButtonImageEvent OnAddToolbarButtonImage;
  TIEAddCustomButtonEvent OnAddCustomToolbarButton;
  TIEAddButtonEvent OnAddPopupMenuItem;
  TIEAddCustomButtonEvent OnAddCustomPopupMenuItem;
  TIEActionEvent OnToolbarButtonExecute;
  TIEActionEvent OnToolbarButtonUpdate;

private:
  // The master's record; raises EIEException on a proxy when no master exists.
  TIEGlobalSettingsData& D() const;
  TIEImagingEngine ResolveActive(std::atomic<TIEImagingEngine>& cache, TIEImagingEngine configured,
                                 bool nativeEngine, bool wicEngine, bool legacyEngine, bool recheck);

  bool fAuthoritative = false;
  TObject* fOwner = nullptr;
  std::unique_ptr<TIEGlobalSettingsData> fData; // the master's only
  friend TIEGlobalSettings* IECreateGlobalSettings();
};

// ---- The master and the instance list ----
// The master settings. When none exists yet (the imaging layer was not initialised) one is
// created, so callers never see null.
TIEGlobalSettings* GetGlobalSettings();
// The same accessor under a shorter name.
inline TIEGlobalSettings* IEGlobalSettings() {
  return GetGlobalSettings();
}
// Creates the master when none exists (library initialisation); returns it.
TIEGlobalSettings* IECreateGlobalSettings();
// Frees the master made by IECreateGlobalSettings (a master the application made itself is only
// forgotten) and the instance list, so the next instance created becomes a new master. Proxies
// left over reach the next master, made on demand.
void IEFreeGlobalSettings();
// Every live instance in creation order (a snapshot).
std::vector<TIEGlobalSettings*> IEGlobalSettingsInstances();

// Appends Msg + CR LF to the master's DLLLoadingLog while it holds at most 2000 characters;
// later messages are dropped. Safe from any thread.
void IEAddToDLLLoadingLog(const std::string& Msg);

// Components that follow the message language register here; UpdateLanguage calls them.
void IERegisterLanguageUpdatable(IIELanguageUpdatable* Component);
void IEUnregisterLanguageUpdatable(IIELanguageUpdatable* Component);

// ---- Engine resolution ----
// Resolves Engine for a format with the given engines: an unavailable Native, WIC or Legacy
// choice becomes Auto; Auto becomes Native on Windows 2000/XP/2003 with a native engine, else DLL
// when the external library can be loaded, else Native, else WIC, else DLL.
TIEImagingEngine IEResolveImagingEngine(TIEImagingEngine Engine, bool NativeAvailable, bool WICAvailable,
                                        bool LegacyAvailable, TIEOpSys OpSys, bool ExternalLibraryAvailable);
// Whether the system codec bridge can serve as an imaging engine (it is in every build: true).
bool IEWICAvailable();
// Whether the external imaging engine library ("dedev32.dll", version "7.1.0.0") can be used.
bool VIZuzAvailable(bool Flag = false);
// Whether the external vision library (zuridezo) can be used; Flag lets it be looked for beside
// the program. It has no build for this system.
inline bool ZURidezoAvailable(bool /*Flag*/ = false) {
  return false;
}

// ---- System language ----
// Windows-style primary and sub-language ids of the process's language, from the locale
// environment (LC_ALL, LC_MESSAGES, LANG); English (9, 1) when none is set.
void IEGetSystemLanguageId(int32_t& Primary, int32_t& Sub);
// The message language for a Windows language id, as CurrentMsgLanguage resolves msSystem.
TMsgLanguage IEMsgLanguageFromLangId(int32_t Primary, int32_t Sub);
// Windows language ids of a POSIX locale name such as "it_IT.UTF-8" (English for "C"/"POSIX").
void IELocaleToLangId(const std::string& Locale, int32_t& Primary, int32_t& Sub);
