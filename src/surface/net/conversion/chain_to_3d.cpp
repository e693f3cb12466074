/*
 * Converts a composite curve of any pieces into a composite curve of 3D NURBS. Run first surveys
 * the pieces for length, parameter range and degree, and ConvertCurve then reads these findings to
 * fit one piece at a time. After the fit a piece may pass through an arc length approximation, a
 * C2 refit, subdivision, a cubic repair and a rebuild, and a step that changes the curve replaces
 * it and removes the former one. The level of the configuration and the option fields choose the
 * steps. Temporaries own the new curves until the resulting chain has been created.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/curve/composite/arc_length_engine.h"
#include "galvorn/curve/composite/arc_length_function.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/creation.h"
#include "galvorn/curve/conversion/curve_fitting.h"
#include "galvorn/platform/analysis/curve_approximation.h"
#include "galvorn/platform/analysis/curve_length.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/nurbs_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/temporary.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/composite_conversions.h"

namespace galvorn {

namespace {

// The arc limit of a fit when no other is imposed; the arc length approximation falls back on it
// too.
constexpr int kFitterMaxArcs = 80;

/// The knots of that degree on these values, inner multiplicities at least 1, d + 1 at the ends.
QelKnotVector ClampedKnots(int degree, const std::vector<double>& values, std::vector<int> mult) {
  // A multiplicity computed as d - 2 is 0 for degree 2, and this raises it to 1. The ends are
  // overwritten afterwards, so their incoming values do not matter: degree 3 with {1, 0, 2, 1}
  // gives {4, 1, 2, 4}.
  for (int& m : mult) m = std::max(1, m);
  mult.front() = degree + 1;
  mult.back() = degree + 1;
  return QelKnotVector(degree, 0, static_cast<int>(values.size()), values.data(), mult.data());
}

// Copies the distinct knots and their multiplicities into two parallel arrays, so that callers can
// edit them and then replace the vector they came from.
void KnotsOf(const QelKnotVector& knots, std::vector<double>& values, std::vector<int>& mult) {
  const int k = knots.GetNumberOfKnots();
  values.assign(knots.GetKnots(), knots.GetKnots() + k);
  mult.assign(knots.GetMultiplicities(), knots.GetMultiplicities() + k);
}

/// A fitter of the curve within its limits into one 3D NURBS, not run yet.
std::unique_ptr<QelCrvFittingToNurbsCrv> Fitter(QelGeoFactory* factory,
                                                QelSoftwareConfiguration* configuration,
                                                const QelCurve* curve, const QelCrvLimits& limits,
                                                double tolerance) {
  std::unique_ptr<QelCrvFittingToNurbsCrv> fitter(QelCreateCrvFittingToNurbsCrv(
      factory, configuration, curve, limits, tolerance, 0, QelSkillAdvanced));
  fitter->Set3DOutput();
  fitter->SetMaxArcs(kFitterMaxArcs);
  return fitter;
}

/// Replaces the curve by the one converted from the multiform, removing the old one.
QelNurbsCurve* Replace(QelGeoFactory* factory, QelNurbsCurve* curve,
                       const QelFrFNurbsMultiForm& multiForm) {
  // The caller gives up the curve: it releases its temporary before the call and must go on with
  // the returned pointer only.
  QelNurbsCurve* replacement = multiForm.ConvertToNurbsCurve(factory);
  factory->Remove(curve);
  return replacement;
}

/// The curve put on those knots, as a new curve that replaces it.
QelNurbsCurve* OnKnots(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                       QelNurbsCurve* curve, const QelKnotVector& knots) {
  QelFrFNurbsMultiForm multiForm(configuration, curve, nullptr, factory->GetTolerance());
  multiForm.ChangeKnotVector(knots, 0, 0);
  return Replace(factory, curve, multiForm);
}

}  // namespace

// Returns null for a curve without knots or with a single arc, which has no inner knot to treat.
// Otherwise the caller owns the returned vector, even when no multiplicity changed. Raising the
// degree alone does not set `modified`.
QelKnotVector* BuildC2KnotVector(const QelCurve* curve, bool& modified) {
  modified = false;
  const QelKnotVector* knots = curve->GetKnotVector();
  if (!knots || knots->GetNumberOfKnots() == 2) return nullptr;
  auto* copy = new QelKnotVector(*knots, 1.0, 0.0);
  // A knot of multiplicity m guarantees continuity of order degree - m, so C2 across a simple
  // inner knot needs at least degree 3.
  if (copy->GetDegree() < 3) copy->SetDegree(3);
  std::vector<double> values;
  std::vector<int> mult;
  KnotsOf(*copy, values, mult);
  const int d = copy->GetDegree();
  for (std::size_t j = 1; j + 1 < values.size(); ++j) {
    // Degree 5 with multiplicity 4 is only C1 (5 - 4 = 1), so the multiplicity drops to 3. Lower
    // multiplicities stay as they are.
    if (d - mult[j] < 2) {
      mult[j] = d - 2;
      modified = true;
    }
  }
  // The loop leaves the first and last multiplicities alone, so the ends go back as the copy had
  // them.
  if (modified) {
    *copy = QelKnotVector(d, 0, static_cast<int>(values.size()), values.data(), mult.data());
  }
  return copy;
}

/// What the survey of the input finds.
struct QelFrFConvert2DCCVTo3DCCV::Survey {
  // A piece whose parameter range equals this, within the resolution, counts as having a unit
  // range.
  double scale = 1.0;
  double resolution = 0.0;
  // A piece whose range is not above this gets no length and no converted curve.
  double minRange = 0.0;
  // When set, every converted piece is approximated again on its arc length, not just the piece
  // that caused it.
  bool mixed = false;
  // Stays -1 for a single piece or when no curve has knots; the arc length approximation then gets
  // no degree from the survey.
  int maxDegree = -1;
  // What the arc limit leaves after one arc for each piece; Subdivide shares it out by length.
  int extraArcs = 0;
  double totalLength = 0.0;
  // Indexed like the input chain, with 0 for the pieces skipped because of their range.
  std::vector<double> lengths;
  // Null below the level that passes the configuration on to the fitters.
  QelSoftwareConfiguration* fitting = nullptr;
  /// Each piece is read within its limits in the chain, its curve's own left as they are: pieces
  /// of a chain may share one curve object.
  bool piecesOwnLimits = false;
};

QelFrFConvert2DCCVTo3DCCV::QelFrFConvert2DCCVTo3DCCV(QelGeoFactory* factory,
                                                     QelSoftwareConfiguration* configuration,
                                                     QelFrFCompositeCurve* chain)
    : _Factory(factory), _Configuration(configuration), _Input(chain) {
  _Level = GetVyrLevel(configuration, "NetSurface::SetSoftwareConfiguration()");
  // From this level on, ConvertCurve ends by having the factory make each curve again.
  _RebuildCurves = _Level >= QelVyrVersionLevel_InstabilityInNetSurface ? 1 : 0;
}

QelFrFConvert2DCCVTo3DCCV::~QelFrFConvert2DCCVTo3DCCV() {
  // Only the chain built by Run is removed here; the factory, the configuration and the input
  // belong to others.
  if (_Result) Remove(_Result);
  _Factory = nullptr;
  _Configuration = nullptr;
  _Input = nullptr;
}

void QelFrFConvert2DCCVTo3DCCV::GetResultBis(QelFrFCompositeCurve*& result) const {
  // The caller gets a composite curve object of its own, because the destructor removes _Result.
  // Run has to come first, since it sets _Result.
  result = CreateCompositeCurve(_Result);
  result->SetSoftwareConfiguration(_Configuration);
}

void QelFrFConvert2DCCVTo3DCCV::Run() {
  const QelRunLevel runLevel(_Configuration);
  const int n = _Input->GetNumberOfCurves();
  Survey survey;
  const QelTolerance* tolerance = _Factory->GetTolerance();
  survey.scale = tolerance->GetScale();
  survey.resolution = tolerance->GetResolution();
  // Each piece needs at least one arc, so an imposed limit of 5 on a chain of 8 becomes 8 and
  // extraArcs does not go below zero.
  if (_ImposedMaxArcs && _MaxArcs < n) _MaxArcs = n;
  survey.fitting =
      _Level >= QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV13 ? _Configuration : nullptr;
  // A single piece cannot disagree with another one, so this test is left out for it.
  if (n >= 2) {
    int unitRanges = 0;
    for (int i = 0; i < n; ++i) {
      const QelCrvLimits limits = _Input->GetCurveLimits(i);
      const double range = limits.GetHigh().GetParam() - limits.GetLow().GetParam();
      if (std::fabs(std::fabs(range) - survey.scale) < survey.resolution) ++unitRanges;
      if (const QelKnotVector* knots = _Input->GetCurve(i)->GetKnotVector()) {
        survey.maxDegree = std::max(survey.maxDegree, knots->GetDegree());
      }
    }
    // Some but not all ranges are unit ranges. With scale 1, the ranges 1, 1 and 250 are mixed,
    // while 1 and 1, or 200 and 300, are not.
    survey.mixed = unitRanges != 0 && unitRanges != n;
  }
  // With scale 1 and resolution 0.001 both formulas give 1e-8, but the first follows the scale and
  // the second the square of the resolution.
  survey.minRange = _Level >= QelVyrVersionLevel_Sweep_XScaleStep15
                        ? survey.scale * 1e-8
                        : 0.01 * survey.resolution * survey.resolution;

  survey.piecesOwnLimits = _Level >= QelVyrVersionLevel_NetMesh_ChainPiecesOwnLimits;
  survey.lengths.assign(n, 0.0);
  for (int i = 0; i < n; ++i) {
    const QelCrvLimits limits = _Input->GetCurveLimits(i);
    const double range = limits.GetHigh().GetParam() - limits.GetLow().GetParam();
    if (std::fabs(range) <= survey.minRange) continue;
    QelCurve* curve = _Input->GetCurve(i);
    const QelCrvLimits own = curve->GetLimits();
    // The length is measured over the limits the curve itself holds, so those of the piece have to
    // be set before it.
    curve->SetLimits(limits);
    // The former survey left every curve with its piece's limits, and the conversion then read
    // them there: the last piece's where several pieces are one curve. Now they are given back
    // however the length ends.
    QelScopeExit restore([&] { curve->SetLimits(own); });
    if (!survey.piecesOwnLimits) restore.Dismiss();
    survey.lengths[i] = QelMassProperties1D(_Configuration, curve).GetLength();
    survey.totalLength += survey.lengths[i];
  }
  if (_OptionReparam) {
    for (int i = 0; i < n; ++i) {
      const QelCrvLimits limits = _Input->GetCurveLimits(i);
      const double range = std::fabs(limits.GetHigh().GetParam() - limits.GetLow().GetParam());
      // Only curves on a surface are tested here, and the range check also keeps the division
      // below away from zero.
      if (range <= survey.minRange || !dynamic_cast<QelPCurve*>(_Input->GetCurve(i))) continue;
      const double ratio = std::fabs(survey.lengths[i]) / range;
      // The ratio is length per unit of parameter. A length of 30 on a range of 10 gives 3, so the
      // parameter runs far from arc length; one such piece is enough to set the flag for the whole
      // chain.
      if (ratio >= 1.5 || ratio <= 0.66666) {
        survey.mixed = true;
        QelVyrOutput::GetOut() << std::fabs(survey.lengths[i]) << "          " << range << '\n';
        break;
      }
    }
  }
  survey.extraArcs = _MaxArcs - n;

  // The three vectors grow together and only for pieces that were converted, so their indices
  // match even when a piece is dropped. If a later conversion throws, the temporaries clean up the
  // earlier curves.
  std::vector<QelTemporary<QelCurve>> converted;
  std::vector<int> orientations;
  std::vector<int> sides;
  for (int i = 0; i < n; ++i) {
    QelCurve* curve = ConvertCurve(i, survey);
    if (!curve) continue;
    converted.emplace_back(curve);
    // The conversion does not turn the curve round, so the orientation of the input still holds.
    orientations.push_back(_Input->GetOrientation(i));
    sides.push_back(_Input->GetSupportSide(i));
  }
  std::vector<QelCurve*> curves;
  std::vector<QelCrvLimits> limits;
  for (QelTemporary<QelCurve>& curve : converted) {
    curves.push_back(curve.Get());
    // Taken from the new curve, since an arc length approximation runs from 0 to the length and
    // not over the input's range.
    limits.push_back(curve->GetLimits());
  }
  _Result = CreateCompositeCurve(static_cast<int>(curves.size()), curves.data(), limits.data(),
                                 orientations.data(), sides.data());
  _Result->SetSoftwareConfiguration(_Configuration);
  // Comes only after the chain exists; until then an exception still lets the temporaries remove
  // the curves.
  for (QelTemporary<QelCurve>& curve : converted) curve.Release();
}

namespace {

/// The fitter's multiform replaced by an approximation of the curve on its arc length.
void ReapproximateOnArcLength(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                              QelCurve* curve, const QelCrvLimits& limits, int maxDegree,
                              bool cubic, int maxArcs, double resolution,
                              std::unique_ptr<QelFrFNurbsMultiForm>& multiForm) {
  // The engine works on composite curves, so the one piece is wrapped in a chain of its own for
  // the time of this call.
  const QelChainRef single = QelChainRef::Adopt(CreateCompositeCurve(curve, limits));
  single->SetSoftwareConfiguration(configuration);
  QelG2IntoC2CommonEngine engine(single.Get());
  const double length = engine.GetTotalCCVLength();
  const QelTolerance& tolerance = *factory->GetTolerance();
  // The three functions give the coordinates 1, 2 and 3 at an arc length. They point to the
  // engine, which therefore has to outlive the approximation.
  const QelFunctionG2IntoC2 x(&engine, 1, tolerance);
  const QelFunctionG2IntoC2 y(&engine, 2, tolerance);
  const QelFunctionG2IntoC2 z(&engine, 3, tolerance);
  // The interval makes arc length the new parameter: a piece of length 30 parametrised on [0, 1]
  // comes out on [0, 30].
  const std::unique_ptr<QelFrFApproxCurve> approximation(
      QelCreateFrFApproxCurve(factory, configuration, &x, &y, &z, QelMathInterval(0.0, length),
                              resolution, QelSkillAdvanced));
  if (maxDegree > 0) approximation->SetMaxDegree(maxDegree, 1);
  // Set after the degree of the survey, so that the imposed cubic case has the last word.
  if (cubic) approximation->SetMaxDegree(4, 1);
  approximation->SetInternalContinuity(1);
  approximation->SetMaxNbArcs(maxArcs);
  approximation->Run();
  QelCurve* approximated = approximation->GetCurve();
  // The multiform is made before the approximated curve it reads is removed, and the assignment
  // frees the fitter's multiform.
  multiForm = std::make_unique<QelFrFNurbsMultiForm>(configuration, approximated, nullptr);
  factory->Remove(approximated);
}

/// The knots of the multiform with every inner multiplicity at most degree - 2.
void LimitInnerMultiplicities(QelFrFNurbsMultiForm& multiForm) {
  const QelKnotVector& knots = *multiForm.GetKnotVector();
  std::vector<double> values;
  std::vector<int> mult;
  KnotsOf(knots, values, mult);
  const int d = knots.GetDegree();
  for (std::size_t j = 1; j + 1 < values.size(); ++j) {
    // In a cubic an inner multiplicity of 3 becomes 1, which gives C2 there; a multiplicity of 2
    // in degree 5 already satisfies this and stays.
    if (d - mult[j] < 2) mult[j] = d - 2;
  }
  multiForm.ChangeKnotVector(ClampedKnots(d, values, mult), 0, 0);
}

/// A result below cubic on several arcs becomes a cubic with simple inner knots.
QelNurbsCurve* CubicRepair(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                           QelNurbsCurve* result) {
  // Returns the curve it was given when there is nothing to repair; otherwise that curve is
  // removed and a new one comes back.
  const QelKnotVector& knots = *result->GetKnotVector();
  const int d = knots.GetDegree();
  // Two knots mean a single arc, which has no inner joint and may keep its low degree.
  if (d >= 3 || knots.GetNumberOfKnots() <= 2) return result;
  QelVyrOutput& out = QelVyrOutput::GetOut();
  out << "HotFix: Chg de KnotVector " << d << '\n';
  std::vector<double> values;
  std::vector<int> mult;
  KnotsOf(knots, values, mult);
  for (std::size_t j = 1; j + 1 < values.size(); ++j) {
    if (mult[j] != 1)
      out << "HotFix: Chg de KnotVector " << 3 << "      " << 1 << "     " << mult[j] << '\n';
    // Degree 2 with multiplicities {3, 2, 3} thus ends as degree 3 with {4, 1, 4}.
    mult[j] = 1;
  }
  return OnKnots(factory, configuration, result, ClampedKnots(3, values, mult));
}

/// The same curve made afresh by the factory from its knots, poles and weights.
QelNurbsCurve* Rebuilt(QelGeoFactory* factory, QelNurbsCurve* result) {
  const QelKnotVector& knots = *result->GetKnotVector();
  const bool rational = result->GetWeights() != nullptr;
  QelNurbsCurve* rebuilt = factory->CreateNurbsCurve(knots, rational, result->GetControlPoints(),
                                                     result->GetWeights(), 1);
  // If the factory makes no curve, the old one stays in use. It is removed only after a success,
  // because the knots, poles and weights passed above are its own.
  if (!rebuilt) return result;
  factory->Remove(result);
  return rebuilt;
}

}  // namespace

// Returns a new curve owned by the caller, or null for a piece too small to convert, which Run
// then leaves out of the result.
QelCurve* QelFrFConvert2DCCVTo3DCCV::ConvertCurve(int i, const Survey& survey) {
  const QelCrvLimits limits = _Input->GetCurveLimits(i);
  const double range = limits.GetHigh().GetParam() - limits.GetLow().GetParam();
  if (std::fabs(range) <= survey.minRange) return nullptr;
  // With a resolution of 0.001, a piece of length 0.01 or less is dropped even if its parameter
  // range is large.
  if (std::fabs(survey.lengths[i]) <= 10.0 * survey.resolution) return nullptr;
  QelCurve* curve = _Input->GetCurve(i);
  // Below the level these are the limits that the survey in Run left on the curve, so the survey
  // has to come first.
  const QelCrvLimits piece = survey.piecesOwnLimits ? limits : curve->GetLimits();
  // A piece of length 25 in a chain of length 100 has a share of 0.25, which later fixes its part
  // of the arc limit.
  const double share = survey.totalLength > 0.0 ? survey.lengths[i] / survey.totalLength : 0.0;

  std::unique_ptr<QelFrFNurbsMultiForm> multiForm;
  int arcLimit = kFitterMaxArcs;
  {
    std::unique_ptr<QelCrvFittingToNurbsCrv> fitter =
        Fitter(_Factory, survey.fitting, curve, piece, survey.resolution);
    if (_ImposedCubicDegree) {
      fitter->SetMaxDegree(4);
      fitter->SetInternalContinuity(1);
    }
    // Comes after the cubic settings and replaces their degree. The arc limit of 3 holds only
    // until an imposed limit is set further down.
    if (_OptionForSDSOffset) {
      fitter->SetMaxArcs(3);
      fitter->SetMaxDegree(5);
    }
    // Declared outside the condition so that the vector lives through the fitter's Run, which is
    // given only a pointer to it.
    std::unique_ptr<QelKnotVector> c2Knots;
    if (_TestC1Mode && dynamic_cast<QelNurbsCurve*>(curve)) {
      bool modified = false;
      c2Knots.reset(BuildC2KnotVector(curve, modified));
      if (modified && c2Knots) fitter->ImposeKnotVector(c2Knots.get());
    }
    if (_ImposedMaxArcs) {
      arcLimit = _MaxArcs;
      if (_ImposedCubicDegree && !_SubdivisionOption) {
        const int arcs = static_cast<int>(share * _MaxArcs);
        // Solves d + 4 * arcs, the count Subdivide adds to _NbOfArcs, for a cubic. With a share of
        // 0.5 and _MaxArcs 40, arcs is 20 and 0.25 * 17 + 0.5 = 4.75 gives 4, which counts as 3 +
        // 16 = 19. Small shares still get one arc.
        arcLimit = std::max(1, static_cast<int>(0.25 * (arcs - 3) + 0.5));
      }
      fitter->SetMaxArcs(arcLimit);
    }
    fitter->Run();
    multiForm.reset(fitter->GetLimitedMultiForm());
  }
  // Replaces the fit above and uses the same arc limit when one is imposed.
  if (survey.mixed) {
    ReapproximateOnArcLength(_Factory, _Configuration, curve, piece, survey.maxDegree,
                             _ImposedCubicDegree != 0, _ImposedMaxArcs ? arcLimit : kFitterMaxArcs,
                             survey.resolution, multiForm);
  }
  const int d = multiForm->GetDegree();
  const int k = multiForm->GetKnotVector()->GetNumberOfKnots();
  // IncreaseDegree takes the difference, so degree 1 is raised by 2. A single arc of low degree is
  // left alone unless a cubic is imposed.
  if (d < 3 && (_ImposedCubicDegree || k - 1 > 1)) multiForm->IncreaseDegree(3 - d);
  // Follows the raising of the degree: exact degree elevation raises the inner multiplicities too,
  // and with d at least 3 the value d - 2 is at least 1.
  if (_ImposedCubicDegree && multiForm->GetKnotVector()->GetNumberOfKnots() > 2) {
    LimitInnerMultiplicities(*multiForm);
  }
  QelTemporary<QelNurbsCurve> result(multiForm->ConvertToNurbsCurve(_Factory));
  multiForm.reset();

  // Checks the result itself, whatever steps made it. Lowering a multiplicity cannot in general
  // keep the shape exactly, so the curve is fitted again on the new knots within the resolution.
  if (_TestC1Mode) {
    bool modified = false;
    const std::unique_ptr<QelKnotVector> c2Knots(BuildC2KnotVector(result.Get(), modified));
    if (modified && c2Knots) {
      const std::unique_ptr<QelCrvFittingToNurbsCrv> refit =
          Fitter(_Factory, survey.fitting, result.Get(), result->GetLimits(), survey.resolution);
      refit->ImposeKnotVector(c2Knots.get());
      refit->Run();
      const std::unique_ptr<QelFrFNurbsMultiForm> refitted(refit->GetLimitedMultiForm());
      result = QelTemporary<QelNurbsCurve>(Replace(_Factory, result.Release(), *refitted));
    }
  }
  // Subdivision runs when _SubdivisionOption is 0. It precedes the cubic repair, which therefore
  // sees the final knots.
  if (!_SubdivisionOption) Subdivide(result, share, survey);
  // Release hands the curve to the function and the new temporary takes whatever comes back, be it
  // the same curve or its replacement.
  result = QelTemporary<QelNurbsCurve>(CubicRepair(_Factory, _Configuration, result.Release()));
  if (_RebuildCurves) result = QelTemporary<QelNurbsCurve>(Rebuilt(_Factory, result.Release()));
  return result.Release();
}

void QelFrFConvert2DCCVTo3DCCV::Subdivide(QelTemporary<QelNurbsCurve>& result, double share,
                                          const Survey& survey) {
  // This reference belongs to the current curve and must not be used once OnKnots has replaced it,
  // which is why the final knots are fetched again below.
  const QelKnotVector& knots = *result->GetKnotVector();
  const int d = knots.GetDegree();
  const int k = knots.GetNumberOfKnots();
  // A running total over the pieces, added whether or not the knots change: a cubic with 2 arcs
  // adds 3 + 4 * 2 = 11.
  _NbOfArcs += d + 4 * (k - 1);
  // With 30 extra arcs and a share of 0.25 the piece wants 7 + 1 = 8 arcs, the 1 being the arc
  // each piece has anyway.
  const int wantedArcs = _ImposedMaxArcs
                             ? std::max(1, static_cast<int>(share * survey.extraArcs) + 1)
                             : d + 4 * (k - 1);
  const std::unique_ptr<QelKnotVector> cut(AddCuttingPoints(knots, wantedArcs));
  if (cut) {
    result = QelTemporary<QelNurbsCurve>(OnKnots(_Factory, _Configuration, result.Release(), *cut));
  }
  const QelKnotVector& final = *result->GetKnotVector();
  for (int j = 1; j < final.GetNumberOfKnots(); ++j) {
    const double gap = final.GetKnots()[j] - final.GetKnots()[j - 1];
    // Short arcs are only reported here; the curve stays as it is.
    if (gap < 10.0 * survey.resolution) QelVyrOutput::GetOut() << "Small Arcs = " << gap << '\n';
  }
}

// Works in three steps: add knots up to wantedArcs, drop those too close together, then remove
// knots down to _MaxArcs. Returns a vector owned by the caller, or null when the knots can stay.
QelKnotVector* QelFrFConvert2DCCVTo3DCCV::AddCuttingPoints(const QelKnotVector& knots,
                                                           int wantedArcs) const {
  if (!_Factory) return nullptr;
  const int d = knots.GetDegree();
  const int k = knots.GetNumberOfKnots();
  const double minGap = 10.0 * _Factory->GetResolution(0);
  std::vector<double> values;
  std::vector<int> mult;
  bool changed = false;
  if (k - 1 < wantedArcs) {
    std::vector<double> p;
    // The new knots start from one parameter for each control point, not from the existing inner
    // knots, which are given up in this branch.
    for (int rank = 1; rank <= knots.GetNumberOfControlPoints(); ++rank) {
      p.push_back(knots.ParameterAssociatedToVertexRank(rank));
    }
    while (static_cast<int>(p.size()) - 1 < wantedArcs) {
      int longest = -1;
      for (std::size_t j = 1; j < p.size(); ++j) {
        const double gap = p[j] - p[j - 1];
        // Halves the longest interval each time: {0, 1, 4} with 3 wanted arcs becomes {0, 1, 2.5,
        // 4}. Intervals below minGap are no candidates, so the loop can end with fewer arcs than
        // wanted.
        if (gap >= minGap && (longest < 0 || gap > p[longest] - p[longest - 1])) {
          longest = static_cast<int>(j);
        }
      }
      if (longest < 0) break;
      p.insert(p.begin() + longest, 0.5 * (p[longest - 1] + p[longest]));
    }
    values = p;
    // d - 2 leaves C2 at the inner knots for degree 3 and above; ClampedKnots sets the ends.
    mult.assign(p.size(), std::max(1, d - 2));
    changed = true;
  } else {
    KnotsOf(knots, values, mult);
  }
  // Small arcs: keep a knot only at least minGap after the last kept; the last knot closes.
  std::vector<double> keptValues = {values.front()};
  std::vector<int> keptMult = {mult.front()};
  for (std::size_t j = 1; j + 1 < values.size(); ++j) {
    // Measured from the last kept knot, not from the neighbour: with minGap 1, {0, 0.6, 1.2, 5}
    // keeps 1.2 although it is only 0.6 after the dropped knot.
    if (values[j] - keptValues.back() >= minGap) {
      keptValues.push_back(values[j]);
      keptMult.push_back(mult[j]);
    }
  }
  // An inner knot too near the end gives way to it: with minGap 1, {0, 1.2, 4.5, 5} becomes {0,
  // 1.2, 5}. The size test protects the first knot.
  if (keptValues.size() > 1 && values.back() - keptValues.back() < minGap) {
    keptValues.back() = values.back();
    keptMult.back() = mult.back();
  } else {
    keptValues.push_back(values.back());
    keptMult.push_back(mult.back());
  }
  if (keptValues.size() < values.size()) changed = true;
  values = keptValues;
  mult = keptMult;
  // The arc limit, shortest interval first.
  if (static_cast<int>(values.size()) - 1 > _MaxArcs) {
    changed = true;
    const double large = _Factory->GetTolerance()->GetInfiniteLength();
    while (static_cast<int>(values.size()) - 1 > _MaxArcs) {
      int shortest = -1;
      for (std::size_t j = 1; j < values.size(); ++j) {
        const double gap = values[j] - values[j - 1];
        if (gap < large && (shortest < 0 || gap < values[shortest] - values[shortest - 1])) {
          shortest = static_cast<int>(j);
        }
      }
      if (shortest < 0) break;
      // Removes the end knot of the shortest interval, or its start knot when the interval is the
      // last one, so that the end of the curve stays: {0, 3, 5, 6} becomes {0, 3, 6}.
      const int removed = shortest == static_cast<int>(values.size()) - 1 ? shortest - 1 : shortest;
      values.erase(values.begin() + removed);
      mult.erase(mult.begin() + removed);
    }
  }
  // Null tells Subdivide to keep the curve as it is.
  if (!changed || values.size() < 2) return nullptr;
  return new QelKnotVector(ClampedKnots(d, values, mult));
}

}  // namespace galvorn
