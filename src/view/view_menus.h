#pragma once
// The context menu and the hover toolbar of the image view (view_menus.cpp): the modes that
// offer a menu or a toolbar, the menu built for the last right click, the toolbar shown and its
// mode, and the models of both, built from the settings' button lists of each mode.
#include <cstdint>
#include <functional>

#include "platform/gui/control.h"  // TIEMenuModel
#include "view/view_types.h"

// The commands of the view's menus and hover toolbar (TIEMenuItem::Command). A host that carries
// some of them out itself (the program) tells them apart by these numbers.
enum TIEViewCommand : int32_t {
  iecmdZoomIn = 1, iecmdZoomOut, iecmdFit, iecmdActualSize, iecmdDeselect, iecmdSeekPrior, iecmdSeekNext,
  iecmdZoomTool, iecmdScrollTool, iecmdSelectTool, iecmdPrint,
  // The image and its file, through the attached I/O and processing components.
  iecmdOpen, iecmdSave, iecmdSaveAs, iecmdCut, iecmdCopy, iecmdPaste, iecmdRotateLeft, iecmdRotateRight,
  iecmdFlipHorizontal, iecmdFlipVertical, iecmdCrop, iecmdResize, iecmdAdjust, iecmdNegative, iecmdGrayscale,
  iecmdColors, iecmdUndo, iecmdRedo,
  // Mouse tools.
  iecmdBrush, iecmdClone, iecmdRetouch, iecmdMeasure, iecmdEditLayers,
  // Layers.
  iecmdOpenLayers, iecmdSaveLayers, iecmdNewLayer, iecmdDeleteLayer, iecmdMergeLayers, iecmdBringToFront,
  iecmdSendToBack, iecmdGroupLayers, iecmdLayerShadow, iecmdRotateLayerLeft, iecmdRotateLayerRight,
  iecmdRestoreLayerSize, iecmdLargerFont, iecmdSmallerFont, iecmdBold, iecmdItalic, iecmdUnderline,
  iecmdAlignTextLeft, iecmdAlignTextCenter, iecmdAlignTextRight, iecmdLockLayer, iecmdLayerProperties,
  iecmdAlignLeftEdges, iecmdAlignRightEdges, iecmdAlignTopEdges, iecmdAlignBottomEdges
};

class TIEViewMenus {
public:
  // The modes whose popup menu the view offers; a control with a menu of its own shows that one.
  TIEViewModes PopupMenus;
  bool OwnPopupMenu = false;
  // The menu of the last right click (empty when it offered none).
  TIEMenuModel PopupMenu;
  // The modes that show a hover toolbar, the mode shown (-1: none) and its toolbar.
  TIEViewModes AutoToolbars;
  int32_t HoverToolbarMode = -1;
  TIEMenuModel HoverToolbar;

  // The items of one mode's menu, and of its hover toolbar, from the settings' lists (every item
  // enabled: the view sets the states).
  static TIEMenuModel MenuModel(TIEViewMode Mode);
  static TIEMenuModel ToolbarModel(TIEViewMode Mode);
  // The toolbar follows HoverToolbarMode (built again for another mode); true when it changed.
  bool RebuildHoverToolbar();
  // The own context menu of the in-place text editor, from the settings' TextEditorPopupMenu
  // (TIETextEditCommand entries; the format buttons have no entry in a plain editor).
  static TIEMenuModel TextEditorMenuModel();
  // Each command item of Model takes Enabled(its command); true when a state changed.
  static bool SetStates(TIEMenuModel& Model, const std::function<bool(int32_t Command)>& Enabled);
  // The toolbar shown, null for none.
  const TIEMenuModel* ShownHoverToolbar() const;
};
