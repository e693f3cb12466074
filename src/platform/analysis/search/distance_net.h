#pragma once

#include <array>

#include "platform/analysis/search/bezier.h"
#include "platform/analysis/search/surface_evaluator.h"

namespace galvorn::analysis {

/// The squared distance from a point to a Bezier patch, as the Bernstein coefficients of
/// |w (S - P)|^2 over those of w^2. Their quotients bound it, and their differences tell its shape.
class DistanceNet {
 public:
  /// The least quotient, and where it stands.
  struct Lowest {
    double square;
    double rounding;  ///< of that square
    UV ratios;
  };

  /// How the net is shaped around a level of the distance.
  struct Shape {
    bool hasOneMinimum;  ///< each direction is monotone or convex
    bool bendsMostAlongU;
    bool isSimpleU;  ///< every line along u is monotone or convex
    bool isSimpleV;
  };

  DistanceNet(const BezierPatch& patch, const QelMathPoint& point);
  /// The low and the high halves of a net.
  static std::array<DistanceNet, 2> Halves(const DistanceNet& whole, bool alongU);

  /// Distances within `error` of each other count as equal.
  Lowest FindLowest(double error) const;
  /// The shape of numerator - distance^2 denominator. On a rational patch, where the quotient may
  /// have minima at other levels, that it has one minimum there says only that the places nearer
  /// than the distance make one region.
  Shape Analyse(double distance) const;
  /// The shape at every level of the squared distance the patch reaches, from the least quotient
  /// to the largest: where it has one minimum, every local minimum of the distance on the patch is
  /// its least. On a patch without weights the levels do not change the shape, and this is
  /// `Analyse`.
  Shape AnalyseAtEveryLevel(double distance) const;

 private:
  static constexpr int kMaxSide = 2 * kMaxPatchDegree + 1;
  static constexpr int kMaxSize = kMaxSide * kMaxSide;

  /// A net of that shape, whose coefficients are yet to be written.
  DistanceNet(int degreeU, int degreeV, bool rational)
      : _DegreeU(degreeU), _DegreeV(degreeV), _Rational(rational) {}

  int Size() const { return (_DegreeU + 1) * (_DegreeV + 1); }

  int _DegreeU;
  int _DegreeV;
  bool _Rational;
  double _Numerator[kMaxSize];
  double _Denominator[kMaxSize];  ///< only when rational
};

/// The squared distance from a point to a Bezier patch that is long along one axis, as g^2 + q:
/// g is the offset along the axis and q the squared distance across it. On a cell much longer
/// than the distance, the net of the whole square lies far below zero, since g changes sign on
/// it. For any multiplier m, g^2 >= 2 m g - m^2, so q + 2 m g - m^2 bounds the square from
/// below, and once m takes out of q what follows g, its net is as tight as the cell is narrow.
class SliverNet {
 public:
  SliverNet(const BezierPatch& patch, const QelMathPoint& point, int axis);
  /// The same along a unit direction, for a patch that lies on a line along it: q is then the
  /// squared distance from the point to that line, the same everywhere, and the bound is the least
  /// distance itself wherever g changes sign.
  SliverNet(const BezierPatch& patch, const QelMathPoint& point, const QelMathVector& direction);
  /// The low and the high halves of a net.
  static std::array<SliverNet, 2> Halves(const SliverNet& whole, bool alongU);

  /// The higher of two bounds: the least of q with that of g^2, and the least of
  /// q + 2 m g - m^2, where m is the slope of q against g over the coefficients.
  DistanceNet::Lowest FindLowest() const;

 private:
  static constexpr int kMaxSize = (2 * kMaxPatchDegree + 1) * (2 * kMaxPatchDegree + 1);

  SliverNet(int degreeU, int degreeV, bool rational)
      : _DegreeU(degreeU), _DegreeV(degreeV), _Rational(rational) {}

  int Size() const { return (_DegreeU + 1) * (_DegreeV + 1); }

  int _DegreeU;
  int _DegreeV;
  bool _Rational;
  double _Across[kMaxSize];       ///< the numerator of q
  double _Along[kMaxSize];        ///< that of g, over the same denominator
  double _Denominator[kMaxSize];  ///< only when rational
};

}  // namespace galvorn::analysis
