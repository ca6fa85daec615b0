#pragma once
// Our RTF subset (rtf_text.h) to and from Qt's text documents, for the formatted-text controls
// of this folder. Qt inside: include from .cpp files of platform/gui only.
#include <QTextCharFormat>
#include <QTextDocument>

#include "platform/gui/rtf_text.h"

class TFont;

// The format of text given without one, from a font (its colour; size in points, 8 when unknown).
TIERtfCharFormat IERtfFormatOfFont(const TFont& Font);
// Runs without a font name or colour take Default's. Sizes are multiplied by Scale.
QTextCharFormat IERtfQtCharFormat(const TIERtfCharFormat& Format, const TIERtfCharFormat& Default, double Scale = 1);
// Q takes Doc whole (what it held goes).
void IEFillQtDocument(QTextDocument& Q, const TIERtfDocument& Doc, const TIERtfCharFormat& Default, double Scale = 1);
// The document back as runs and paragraphs; sizes are divided by Scale (to 0.5 pt).
TIERtfDocument IEReadQtDocument(const QTextDocument& Q, double Scale = 1);
