#pragma once
// A page of an image view's layers for the PDF writer. The view floor draws it (each layer kind
// adds itself: texts, shapes and lines as vector content) and provides the maker as a component
// service; the I/O component calls it through the view's TIELayeredView.
#include <cstdint>
#include <functional>

class TIELayeredView;
class TIEPDFBuilder;
class TIOParams;
struct TProgressRec;

using TIELayersPDFPageMaker =
    std::function<void(TIELayeredView* View, TIEPDFBuilder* Builder, TIOParams* Params, TProgressRec& Progress)>;

// Adds the page through the component services' maker.
void IEAddLayersPDFPage(TIELayeredView* View, TIEPDFBuilder* Builder, TIOParams* Params,
                        TProgressRec& Progress);
