/*
 * Snapping works in polar form: the distance and angle of P from F are taken, the angle alone is
 * rounded, and the point is rebuilt.
 */
#include "layers/layer_points.h"

#include "core/geometry.h"
#include "core/units.h"
#include "view/layer_owner.h"

double IELayerSnapStep(const TIELayerOwner* Owner) { return Owner ? Owner->LayersRotateStep() : 45; }

TDPoint IESnapPointAngle(TDPoint F, TDPoint P, double Step) {
  const double d = IEDistanceTDPoint(F, P);
  if (d == 0 || Step <= 0) return P;
  const double a = IERadToDeg(IELineAngle(F.X, F.Y, P.X, P.Y));
  return IEPointOnEllipseD(F, d, d, IESnapToGrid(0, 0, a, Step));
}
