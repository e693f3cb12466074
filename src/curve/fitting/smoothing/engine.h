#pragma once

#include <array>
#include <optional>
#include <vector>

#include "galvorn/curve/fitting/point_smoothing.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/multiform/multiform.h"

namespace galvorn {

class QelLissForArcRepartition;

/// The data and the run of a smoothing. The steps that solve and measure are left to a subclass.
class QelLissMain : public QelLiss {
 public:
  void Run() override;

  void SetKnotsAtVertices() override { _KnotsAtVertices = true; }
  void SetImposedVertices(const int& count, const int* ranks, const int* continuities) override;
  void SetDegree(const int& degree) override { _Degree = degree; }
  void SetParameters(const double* params) override;
  void AddSetOfPoints(QelMathSetOfPointsND* set, const int& role) override;
  void SetSetOfPoints(QelMathSetOfPointsND* set) override;
  void UseTangentNorms() override { _UseTangentNorms = true; }
  void SetMaxNumberOfArcs(int count) override { _MaxNbArcs = count; }
  void SetSmoothingWeight(double weight) override {
    QelRequireFinite(weight, "weight", QelInputErrorClass::kOperator);
    _Weight = weight;
  }

  QelNurbsCurve* GetNurbsCurve() override;
  QelPNurbs* GetPNurbs() override;
  QelFrFNurbsMultiForm* GetMultiForm() override;
  QelFrFNurbsMultiForm* GetInterpolationMultiForm() override;
  double GetMaxDeviation() override { return _MaxDeviation; }
  const double* GetParameters() override { return _Parameters.data(); }

 protected:
  /// A value for the start, then one for the end.
  template <class T>
  using Ends = std::array<T, 2>;

  struct EndTangent {
    bool isGiven = false;
    QelMathVector direction;  // unit
    double norm = 0;
  };

  struct PointSet {
    std::vector<QelMathPoint> points;  // z = 0 in dimension 2
    Ends<EndTangent> tangents;
  };

  /// The largest distance from an inner point to a curve.
  struct Deviation {
    double distance = 0;
    int worstPoint = 0;
  };

  /// The values of `_StepState`. Any higher one also inserts knots.
  enum StepState : int { kNoAdaptation = 0, kRemoveKnots = 1, kInsertKnots = 2 };

  QelLissMain(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
              const QelMathSetOfPointsND* points, double tolerance);

  /// Sets `_IrregularParameters`.
  virtual void CheckParameterDistribution() = 0;
  /// By projection, from the points of a set to their form.
  virtual Deviation ComputeMaxDeviation(const QelFrFNurbsMultiForm& curves, int set) const = 0;
  /// Measures at the parameters, and slides those of points that lie far along the curve.
  virtual Deviation CorrectParameters(const QelFrFNurbsMultiForm& curve, int set) = 0;
  /// The second and second-last poles that give the end tangents at those speeds.
  virtual Ends<QelMathPoint> ComputeEndTangentPoints(const QelFrFNurbsMultiForm& curve,
                                                     const Ends<double>& endSpeeds,
                                                     int set) const = 0;
  /// Fits the poles that are not fixed. False when the knots must be adapted first.
  virtual bool SolveSet(QelFrFNurbsMultiForm& curve, const Ends<int>& fixed, int set) = 0;
  /// Removes or inserts knots, as `_StepState` asks.
  virtual void AdaptKnots(QelFrFNurbsMultiForm& curve, int worstPoint) = 0;

  /// The largest distance from a point to its form at its parameter, over all sets.
  double DeviationAtTheParameters() const;

  const QelTolerance& GetTolerance() const;
  /// The model's scale at the levels that follow it, and otherwise 1.
  double GetScale() const;
  QelSoftwareConfiguration* GetConfiguration() const {
    return _SoftwareConfiguration.GetSoftwareConfiguration();
  }
  int CountVertices() const { return static_cast<int>(_VertexRanks.size()); }

  QelGeoFactory* _Factory;
  QelFrFConfiguration _SoftwareConfiguration;
  bool _XScale;

  std::vector<PointSet> _Sets;
  int _NbPoints = 0;
  int _Dimension = 3;
  int _ReferenceSet = 0;  // from 1; only recorded
  double _SmoothingTolerance;
  int _Degree = 5;
  int _MaxNbArcs = 0;
  double _Weight = -1;
  bool _UseTangentNorms = false;
  bool _KnotsAtVertices = false;
  std::vector<int> _VertexRanks;
  std::vector<int> _VertexContinuities;
  std::vector<double> _GivenParameters;  // on [0, scale]; empty unless imposed
  double _ParamMin = 0;
  double _ParamMax = 1;

  // The state of a run.
  std::vector<double> _Parameters;
  std::vector<double> _InitialParameters;
  std::vector<double> _SavedParameters;  // the best so far
  bool _ImposedParameters = false;       // a run may give them up
  bool _ParametersMoved = false;
  bool _IrregularParameters = false;
  bool _NoParameterCorrection = false;
  int _NbArcs = 1;
  int _StepState = kNoAdaptation;

  QelFrFNurbsMultiForm _Result;  // empty before a run
  QelFrFNurbsMultiForm _Interpolation;
  double _MaxDeviation = 0;
  bool _AnswersInterpolation = false;  // no smoothing met the tolerance

 private:
  class ArcSearch;
  struct PreparedSet;

  struct SmoothedSet {
    QelFrFNurbsMultiForm curve;
    double deviation;
  };

  std::vector<QelMathPoint> ReadPoints(const QelMathSetOfPointsND& set) const;
  Ends<EndTangent> ReadTangents(const QelMathSetOfPointsND& set, double nullSquaredNorm) const;
  void SetPointCount(int count);

  void FitSingleArcs();
  QelFrFNurbsMultiForm MakeChord(int set) const;
  void BendChord(QelFrFNurbsMultiForm& chord, int set);
  void PlaceOnChord(const QelFrFNurbsMultiForm& chord, int set);

  void FitSeveralArcs();
  std::vector<PreparedSet> InterpolateSets();
  QelKnotVector MakeKnotsAtVertices() const;
  Ends<double> GivenEndSpeeds(int set) const;
  bool SmoothSets(std::vector<PreparedSet>& prepared);
  /// Nothing when no curve with fewer arcs than the interpolation will do.
  std::optional<SmoothedSet> SmoothSet(int set, const Ends<double>& endSpeeds,
                                       QelLissForArcRepartition& distribution);
};

}  // namespace galvorn
