#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/geometry/surface.h"

namespace galvorn {

class QelHermiteRows;
class QelMathSetOfPointsND;

/// A rolling fillet: the circular sections of a ball that rolls along a spine.
///
/// u is the spine parameter. Each section is given by a record of 10 values: the contact points P1
/// and P2, the centre O of the section circle and the opening angle a in radians, in [0, pi); and
/// by the first and second derivatives of that record in u. The section at u is the arc of centre
/// O from P1 (v = 0) to P2 (v = L), with L the mean of |P1 - O| a over the sections. An angle of 0
/// gives a collapsed section.
///
/// It is the rational surface of degree 5 in u and 2 in v whose homogeneous poles at a section are
/// (P1, 1), (w C, w) and (P2, 1), with w = cos(a / 2) and C = O + (P1 + P2 - 2 O) / (2 w^2), with
/// their derivatives from those of the record. The poles are joined along u by quintic Hermite
/// arcs, so the U knots are the spine parameters, of inner multiplicity 3; V has one arc.
class QelSectionSurface : public QelSurface {
  QEL_DECLARE_GEOMETRY(QelSectionSurface, QelSurface);

 public:
  static constexpr int kRecordSize = 10;

  /// `parameters` has dimension 1; the other sets hold one record per parameter. Fewer than two
  /// sections, parameters that do not rise, records that do not fit, an angle outside [0, pi) or
  /// an L below the fine length raise 0x20008.
  QelSectionSurface(const QelGeoFactory* factory, const QelMathSetOfPointsND& parameters,
                    const QelMathSetOfPointsND& positions,
                    const QelMathSetOfPointsND& firstDerivatives,
                    const QelMathSetOfPointsND& secondDerivatives);
  ~QelSectionSurface() override;

  /// Copies of the records given.
  void GetSectionData(QelMathSetOfPointsND& parameters, QelMathSetOfPointsND& positions,
                      QelMathSetOfPointsND& firstDerivatives,
                      QelMathSetOfPointsND& secondDerivatives) const;
  /// L, the range of v.
  double GetSectionRange() const { return _Length; }

  /// The centre of the section circle and its radius |P1 - O|, interpolated at the spine
  /// parameter u.
  QelMathPoint GetCenter(double u) const;
  double GetRadius(double u) const;

  void EvalPartials(const QelSurParam& param, int order, QelMathVector* partials) const override;
  const QelKnotVector* GetKnotVectorU() const override;
  const QelKnotVector* GetKnotVectorV() const override;

 protected:
  QelGeometry* CreateImage(QelCloneManager& manager) const override;
  QelCurve* MakeIsoCurve(QelIsoParameter iso, const QelSurParam& param,
                         const QelGeoFactory& factory) const override;

 private:
  /// Makes L exactly that length, with the maximal limits that follow.
  void SetRange(double length);

  std::vector<double> _Records[3];        ///< the records given, 10 values a section
  std::unique_ptr<QelHermiteRows> _Rows;  ///< the three homogeneous poles, O and a
  std::unique_ptr<QelKnotVector> _KnotsV;
  double _Length;
};

}  // namespace galvorn
