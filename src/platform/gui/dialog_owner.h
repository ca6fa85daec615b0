#pragma once
// The window the program's dialogs belong to, and placing a dialog over it where it is now (a
// window the user moved since the dialog was last open takes the dialog along). GUI thread only;
// dialogs.cpp holds them.
class QPoint;
class QRect;
class QSize;
class QWidget;

// The window dialogs open over (nullptr: none).
void IESetDialogOwner(QWidget* Owner);
QWidget* IEDialogOwner();
// The window a dialog opened now belongs to: the modal dialog open, else the owner above; null
// when that is not on the screen.
QWidget* IEOpenDialogOwner();

// The top left corner of a window of Size centred on Owner (the owner's frame on the screen), moved
// as little as needed to lie whole on Avail (the free area of the screen; the left and top edges
// win when it does not fit).
QPoint IECentredOn(const QRect& Owner, const QSize& Size, const QRect& Avail);
// Centres Window (a top-level window, sized as it will show) on Owner's window as it is now, whole
// on Owner's screen.
void IECentreOnWindow(QWidget* Window, const QWidget* Owner);
