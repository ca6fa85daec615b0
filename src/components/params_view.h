#pragma once
// The view that parameters belong to, through the I/O component that owns them.
class TIEAttachedView;
class TIOParams;

// The view attached to the I/O component that owns Params (TIOParams::VevozAdIO); null for
// parameters no I/O component owns, or a component without a view.
TIEAttachedView* IEParamsAttachedView(const TIOParams* Params);
