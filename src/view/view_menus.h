#pragma once
// The context menu and the hover toolbar of the image view (view_menus.cpp): the modes that
// offer a menu or a toolbar, the menu built for the last right click, the toolbar shown and its
// mode, and the models of both, built from the settings' button lists of each mode.
#include <cstdint>

#include "platform/gui/control.h"  // TIEMenuModel
#include "view/view_types.h"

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

  // The items of one mode's menu, and of its hover toolbar, from the settings' lists.
  static TIEMenuModel MenuModel(TIEViewMode Mode);
  static TIEMenuModel ToolbarModel(TIEViewMode Mode);
  // The toolbar follows HoverToolbarMode (built again for another mode); true when it changed.
  bool RebuildHoverToolbar();
  // The toolbar shown, null for none.
  const TIEMenuModel* ShownHoverToolbar() const;
};
