#pragma once

namespace galvorn {

class QelCurve;
class QelFrFCompositeCurve;
class QelGeoFactory;

/// Raises `QelFrFOpeInputError` 0x20008 naming `what` when a NURBS curve of one of the chains has
/// a pole past the infinite length of the factory's model. Past it the rounding of one coordinate
/// outgrows every tolerance of a sweep, and its sections can come back non-finite. Null chains
/// and a null factory are left to the callers' own checks.
void RequireChainsWithinModel(const QelGeoFactory* factory, int n,
                              QelFrFCompositeCurve* const* chains, const char* what);

/// The same for curves.
void RequireCurvesWithinModel(const QelGeoFactory* factory, int n, QelCurve* const* curves,
                              const char* what);

}  // namespace galvorn
