#pragma once
// A page of an image view's layers for the PDF writer. The view floor draws it (each layer kind
// adds itself: texts, shapes and lines as vector content) and installs the maker at start-up;
// the I/O component calls it through the view's TIELayeredView.
#include <cstdint>

class TIELayeredView;
class TIEPDFBuilder;
class TIOParams;
struct TProgressRec;

using TIELayersPDFPageMaker = void (*)(TIELayeredView* View, TIEPDFBuilder* Builder, TIOParams* Params,
                                       TProgressRec& Progress);

void IEInstallLayersPDFPage(TIELayersPDFPageMaker Maker);
// Adds the page; raises EIEException when no maker is installed.
void IEAddLayersPDFPage(TIELayeredView* View, TIEPDFBuilder* Builder, TIOParams* Params,
                        TProgressRec& Progress);
