#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/virtual.h"
#include "galvorn/platform/geometry/forward.h"
#include "galvorn/platform/math/checks.h"

namespace galvorn {

class QelFrFCombMF;
class QelFrFNurbsBipar;
class QelFrFNurbsMultiForm;
class QelMathPoint;
class QelMathVector;
class QelSoftwareConfiguration;

/// Deforms one side of a NURBS bipar in place so that it meets a comb strip with G0, G1 or G2:
/// the first one to three pole rows are written from the comb's rows, the cross tangents keep the
/// mean length of the bipar's own (times a tension), and with diffusion the displacement fades
/// linearly into the inner rows, short of the rows that the opposite side keeps. Every run starts
/// from the bipar as it was at construction.
///
/// Sides: 0 v min, 1 u min, 2 v max, 3 u max. The comb runs along the side in the direction of
/// increasing parameter; its rows go from the side outwards.
class QelBasicMatchFrFBipar : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelBasicMatchFrFBipar, QelVyrVirtual);

 public:
  /// Borrows the three. A missing bipar or comb raises at `Run`.
  QelBasicMatchFrFBipar(QelGeoFactory* factory, QelFrFNurbsBipar* bipar, QelFrFCombMF* comb);
  ~QelBasicMatchFrFBipar() override;
  QelBasicMatchFrFBipar(const QelBasicMatchFrFBipar&) = delete;
  QelBasicMatchFrFBipar& operator=(const QelBasicMatchFrFBipar&) = delete;

  /// A side outside 0 to 3, a continuity outside 0 to 2, fewer than continuity + 1 rows across,
  /// a comb without a pole per pole of the side, comb rows 1 and 2 that coincide (G1 and G2) or
  /// degree 1 across (G2) raise `QelFrFOpeInputError` 0x20008, the bipar as at construction. A
  /// pole or weight that is not finite, in the bipar as it was at construction or in the comb,
  /// raises 0x20008 "Bipar" or "Comb" before the bipar is touched.
  virtual void Run();
  virtual void SetMatchedSide(int side);
  virtual int GetMatchedSide() const { return _Side; }
  virtual void SetConnectionContinuity(int continuity);
  virtual int GetConnectionContinuity() const { return _Continuity; }
  /// The rows that the opposite side keeps: this many beyond its own row.
  virtual void SetOppositeSideContinuity(int continuity) { _Opposite = continuity; }
  virtual int GetOppositeSideContinuity() const { return _Opposite; }
  virtual void SetDiffusion(int diffusion) { _Diffusion = diffusion; }
  virtual int GetDiffusion() const { return _Diffusion; }
  virtual void SetTension(double tension) {
    QelRequireFinite(tension, "Tension", QelInputErrorClass::kOperator);
    _Tension = tension;
  }
  virtual double GetTension() const { return _Tension; }

 protected:
  /// 0 when usable; 11 without bipar, 111 without comb, 1 without knot vectors.
  int InitData();
  void CleanData();
  /// Pole and weight of the bipar at side coordinates (i along the side, k across), from 1.
  void GetControlPoint(int i, int k, QelMathPoint*& point);
  void SetControlPoint(int i, int k, QelMathPoint* point);
  void GetWeight(int i, int k, double& weight);
  void SetWeight(int i, int k, double weight);

 private:
  /// The spans of a knot vector at one end: the end arc, and the two end arcs when the next knot
  /// is simple.
  struct Spans {
    double first = 0, second = 0;
  };
  struct Row;
  void ToBipar(int i, int k, int& iU, int& iV) const;
  /// Raises 0x20008 naming the side, continuity, rows, comb or degree that the match cannot take.
  void RefuseBadInput() const;
  void Restore();
  /// Reads the comb and the bipar at every position, sets the first weights, and sums the
  /// lengths of the bipar's first legs in `s1` and of the comb's scaled ones in `s2`.
  void ReadRows(std::vector<Row>& rows, double& s1, double& s2);
  /// The part of the second leg that the comb's second derivative across sets.
  QelMathVector G2Term(const Row& row, const QelMathPoint& q2, double lambda) const;
  /// mu: the mean share of the second leg along the first that keeps the bipar's third row.
  double TangentialShare(const std::vector<Row>& rows, double lambda, double nullLength) const;
  /// Moves the rows of position i onto the comb and spreads the last move into the inner rows.
  void MoveRow(int i, const Row& row, double lambda, double mu);
  struct Weighted;
  /// The three rows of a rational bipar, homogeneous, relative to the border pole.
  void WeightedRows(const Row& row, double lambda, double mu, Weighted rows[3]) const;
  /// mu on a rational bipar: one that keeps the written weights positive; false if none does.
  bool WeightedShare(const std::vector<Row>& rows, double lambda, double& mu) const;
  /// The rows written on a rational bipar; `moved` takes their new poles.
  void MoveRowWeighted(int i, const Row& row, double lambda, double mu, QelMathPoint moved[3]);
  /// Spreads the last written row's move into the inner rows.
  void Diffuse(int i, const QelMathVector& delta);

  QelGeoFactory* _Factory;
  std::unique_ptr<QelFrFNurbsBipar> _Backup;
  QelFrFNurbsBipar* _Bipar;
  QelFrFCombMF* _Comb;
  std::unique_ptr<QelFrFNurbsMultiForm> _CombRows;
  int _CombDegree = 0;
  int _DegreeAcross = 0;
  int _DegreeV = 0, _DegreeU = 0;
  Spans _CombSpans;
  Spans _SpansAcross;
  Spans _StartV, _EndV, _StartU, _EndU;
  int _CombRational = 0;
  int _BiparRational = 0;
  int _Side = 0;
  int _Continuity = 0;
  int _Opposite = 0;
  int _Diffusion = 0;
  double _Tension = 1.0;
  int _NU = 0, _NV = 0;
  int _Along = 0, _Across = 0;
  int _Status = 0;
};

/// Deforms a NURBS bipar in place so that each side meets a target comb with a continuity: -1
/// (not set), 0, 1 or 2. With one comb it is the basic match of that side. Otherwise the sides
/// without a comb take targets from the bipar itself; the four are made compatible at the corners,
/// a Coons patch on them gives the border bands, the inner poles may follow by diffusion, and the
/// first and second inner rows may be moved along their normals so that the normals and the
/// normal curvatures across the borders meet the combs.
///
/// Where a comb or the bipar is rational, or a side asks for G2, the bands are those of the Coons
/// patch in homogeneous coordinates on the combs' border, first and second rows: each side then
/// follows its comb exactly, reparametrised across, provided the combs agree at the corners. The
/// result may then have higher degrees or more knots than the bipar, as the bands need; a degree
/// modification of 1 raises it to the degrees of the Coons patch as well. Corners where the combs
/// disagree, and a side given a continuity that misses its comb beyond the tolerance's resolutions,
/// raise `QelFrFOpeInputError` 0x20008 "Comb", the bipar untouched.
class QelMatchFrFBipar : public QelVyrVirtual {
  QEL_DECLARE_CLASS(QelMatchFrFBipar, QelVyrVirtual);

 public:
  /// Four combs, by side, any of them null; they are copied. A null factory, bipar or array is a
  /// null-object error.
  QelMatchFrFBipar(QelGeoFactory* factory, QelFrFNurbsBipar* bipar, QelFrFCombMF* const* combs,
                   QelSoftwareConfiguration* configuration);
  ~QelMatchFrFBipar() override;
  QelMatchFrFBipar(const QelMatchFrFBipar&) = delete;
  QelMatchFrFBipar& operator=(const QelMatchFrFBipar&) = delete;

  /// A pole or weight that is not finite in the bipar or in a given comb raises
  /// `QelFrFOpeInputError` 0x20008 "Bipar" or "Comb" before the bipar is touched.
  virtual void Run();
  /// Sides 0 to 3 only.
  void SetTransitionContinuity(int side, int continuity);
  void SetDiffusion(int diffusion) { _Diffusion = diffusion; }
  /// On by default.
  void SetOptimization(int optimization) { _Optimization = optimization; }
  /// 0, the default, gives the result the bipar's degrees; 1 keeps those of the Coons patch, at
  /// least 3. The homogeneous bands raise the bipar's degrees where they need to, whichever.
  void SetDegreeModification(int modification);
  /// Does nothing.
  void G2Compatibility() {}

 protected:
  void ComputeBasicMatchedSurface(QelFrFNurbsBipar* bipar, int side);
  void ComputeTargetCombMF();
  void G1Compatibility();
  void ComputeCoonsSurface();
  void ComputeMatchedSurface();
  void RunDiffusion();
  void RunOptimization(int order);

 private:
  struct Optimisation;
  void ReleaseTargets();
  bool HomogeneousBandsNeeded() const;
  /// The combs' rows as targets of the homogeneous bands, in place of the corner compatibility.
  void HomogeneousTargets();
  /// The Coons bipar of the homogeneous path: the bipar refined, its bands written.
  void ComputeHomogeneousCoonsBands();
  /// Raises 0x20008 "Comb" when a side of the working bipar misses its comb.
  void CheckMatchedBorders() const;

  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  QelFrFNurbsBipar* _Bipar;
  QelFrFCombMF* _GivenCombs[4] = {};
  int _Continuities[4] = {-1, -1, -1, -1};
  int _OppositeContinuities[4] = {-1, -1, -1, -1};
  int _Diffusion = 0;
  int _Optimization = 1;
  int _DegreeModification = 0;
  int _GivenCount = 0;
  int _CombGiven[4] = {};
  bool _Homogeneous = false;
  std::unique_ptr<QelFrFCombMF> _Combs[4];
  std::unique_ptr<QelFrFNurbsMultiForm> _Targets[4];
  std::unique_ptr<QelFrFNurbsBipar> _Working;
  std::unique_ptr<QelFrFNurbsBipar> _Reference;
  std::unique_ptr<QelFrFNurbsBipar> _Coons;
};

}  // namespace galvorn
