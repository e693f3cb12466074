#pragma once

namespace galvorn {

class QelGeoFactory;
class QelSoftwareConfiguration;
class QelSurface;
class QelSurParam;

/// The length on `surface` of the parameter segment from `a` to `b`: the parameter distance on a
/// plane, else the measured length of the p-line between them, 0 when the measure fails. A null
/// surface is reported and measures 0. The p-line leaves the factory after measuring.
double ParameterLineLength(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           const QelSurface* surface, const QelSurParam& a, const QelSurParam& b);

}  // namespace galvorn
