#include "layers/layer_record.h"

#include "platform/rtl/errors.h"

void LayerWriteCommon(TIELayer*, TStream*) { IENotAvailableYet("LayerWriteCommon"); }
int32_t LayerReadCommon(TIELayer*, TStream*) { IENotAvailableYet("LayerReadCommon"); }
void LayerFinishRecord(TIELayer*, TStream*, int64_t) { IENotAvailableYet("LayerFinishRecord"); }
void IEReadLayerHeader(TStream*, bool, int32_t&, TGUID&, TIELayerKind&) { IENotAvailableYet("IEReadLayerHeader"); }
