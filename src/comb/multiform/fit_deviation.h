#pragma once

#include <span>

namespace galvorn {

class QelFrFNurbsMultiForm;
class QelGeoFactory;
class QelMathInterval;
class QelMultiFormComb;

/// The largest distance between the rows of a fit (the point row and the end row of each chain of
/// `function`, or of the one comb being fitted) and the values of the function they were fitted
/// to over `range`, sampled at `samples`. With the samples' parameters imposed on the fit the rows
/// are compared at equal parameters; otherwise each value is measured to the nearest point of its
/// row. A fit meets its points at the samples alone: the distance is taken
/// over every interval between two samples and between two knots of the fit, and its peaks are
/// climbed by the platform's maximiser, so that a peak between samples is found to the rounding.
double FitDeviation(const QelMultiFormComb& function, int chains, const QelFrFNurbsMultiForm& fit,
                    std::span<const double> samples, const QelMathInterval& range,
                    bool atEqualParameters, const QelGeoFactory* factory);

}  // namespace galvorn
