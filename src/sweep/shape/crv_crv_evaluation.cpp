// The section of the curve-curve shape at a sweep parameter: abstract points, segment
// transformations renormalised on them, their application, then the post-processing.

#include <memory>
#include <vector>

#include "crv_crv_shape.h"
#include "galvorn/core/results.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/math/axis.h"
#include "galvorn/platform/math/set_of_points.h"
#include "galvorn/platform/math/set_of_points_nd.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/platform/numerics/function/function_x.h"
#include "galvorn/platform/spline/knot_vector.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/sweep/input/set_of_base_curves.h"
#include "galvorn/sweep/interfaces/coupling.h"
#include "galvorn/sweep/interfaces/profile.h"

namespace galvorn {

// Evaluates the swept section at a parameter, as flat pole coordinates, as a point set or as one
// multi-form per arc. EvalPoints is the core. It fills _AbstractPoints from the pole functions,
// composes _SegmentTransfos with maps built on those points, writes the mapped poles and, unless
// fast evaluation is on, post-processes them. The steps talk through member buffers, so their
// order is fixed and an evaluation changes the object's state. The other entry points size a
// buffer with GetNbOfPoints and call EvalPoints.
int QelFrFSweepCrvCrvCx2::GetNbOfPoints() { return _NbSectionPoints + _NbFunctionGuidePoints; }

int QelFrFSweepCrvCrvCx2::GetNbOfArcs() {
  QelFrFProfile* first = FirstProfile();
  return first ? first->GetNumberOfForms() : 0;
}

void QelFrFSweepCrvCrvCx2::EvalPoints(double t, double* points) {
  if (!_BaseCurves) return;
  const int level = GetVyrLevel();
  int g0Mode = 1;
  // With mode 1 the poles at the guides are overwritten by the exact guide points. From this level
  // on, a loft with a single guide gets mode 0 and keeps its poles as mapped.
  if (level >= QelVyrVersionLevel_Loft_VirtualPtConnectionProfGuide_NoG0Deformation)
    g0Mode = _NbGuides >= 2 ? 1 : 0;
  ++_EvalRecorder->NbEvaluations;
  _SectionMeasures[0] = _SectionMeasures[1] = -99.0;
  if (!_AbstractKnotVector)
    throw QelTopOpInError("TopOpInSweepInternalError_ERR_7504", "QelTopologicalOperators");
  EvalAbstractPoints(t);
  RenormalizeSegmentTransfos(t);
  ApplySegmentTransfos(t, g0Mode, points);
  if (_FastEvaluation == 0)
    ComputeSectionPostProcess(t, points);
  else
    ++_EvalRecorder->NbFastEvaluations;
  // Function guide points follow the section poles: with 10 poles, guide point 0 starts at
  // points[30]. The caller's buffer must therefore hold 3 * GetNbOfPoints() values.
  if (_FunctionGuide && level >= QelVyrVersionLevel_SweepVaria_MarchingWithFuncGuide) {
    for (int i = 0; i < _NbFunctionGuidePoints; ++i) {
      QelFrFCompositeCurve* guide = _FunctionGuide->GetGuide(i);
      QelFrFCCvParam position;
      _FunctionGuide->GetCcvParamOnGuide(t, i, position, nullptr);
      if (!guide) QelVyrRaiseNull();
      guide->EvalPoint(position).GetCoord(points + 3 * (_NbSectionPoints + i));
    }
  }
}

void QelFrFSweepCrvCrvCx2::EvalAbstractPoints(double t) {
  const int spans = _AbstractKnotVector->GetNumberOfKnots() - 1;
  double local = 0.0;
  int span = 1;
  _AbstractKnotVector->ConvertGlobalToLocalParameter(t, local, span);
  for (int k = 0; k < _NbSectionPoints; ++k) {
    // Functions are stored pole by pole, one per knot span, and span counts from 1. With 3 spans,
    // pole 2 in span 1 reads index 2 * 3 + 1 - 1 = 6. The Y and Z tables are read at the same
    // index, so all three must match in size.
    const std::size_t index = static_cast<std::size_t>(k * spans + span - 1);
    if (index >= _PoleFunctionsX.size()) QelVyrRaiseNull();
    _AbstractPoints[3 * k] = _PoleFunctionsX[index]->Eval(local);
    _AbstractPoints[3 * k + 1] = _PoleFunctionsY[index]->Eval(local);
    _AbstractPoints[3 * k + 2] = _PoleFunctionsZ[index]->Eval(local);
  }
}

namespace {

/// The similarity that brings the abstract segment from P to Q onto the unit segment from the
/// origin to (1, 0, 0), in the plane through P normal to z: a scale 1/|Q - P| about P, then the
/// frame (P; u, v, u x v) with v = z x u.
QelMathTransformation UnitSegmentMap(const QelMathPoint& p, const QelMathPoint& q) {
  // P and Q must differ, since d divides, and u must be normal to z for the frame to be
  // orthonormal. With P = (2, 0, 0) and Q = (6, 0, 0), d is 4: the scale takes Q to (3, 0, 0) and
  // the frame change takes it to (1, 0, 0).
  const double d = (q - p).Norm();
  const QelMathVector u = (q - p) / d;
  const QelMathVector v = QelMathVector(0, 0, 1).Cross(u);
  QelMathTransformation toCanonical;
  toCanonical.SetFromAxisToOIJK(QelMathAxis(p, u, v, u.Cross(v)));
  return toCanonical * QelMathTransformation::Homothety(p, 1.0 / d);
}

}  // namespace

void QelFrFSweepCrvCrvCx2::RenormalizeSegmentTransfos(double t) {
  // The transformations are computed afresh at each evaluation, so the products below do not pile
  // up from one parameter to the next.
  ComputeSegmentTransfos(t, _SegmentTransfos.data(), _GuideParams.data(), nullptr, nullptr);
  const QelTolerance& tolerance = GetTolerance() ? *GetTolerance() : QelGetDefaultTolerance();
  const bool closed = _BaseCurves && _BaseCurves->IsClosed();
  const auto abstractPoint = [&](int pole) { return QelMathPoint(&_AbstractPoints[3 * pole]); };
  if (_RenormalizeSegments && _GuidePolesReady && !_SingleTransfo) {
    // A closed section has one more segment, from the last guide back to guide 0. With 3 guides, j
    // runs to 2 when closed and to 1 when open.
    const int last = closed ? _NbGuides - 1 : _NbGuides - 2;
    for (int j = 0; j <= last; ++j) {
      const int a = _GuideStartPole[j];
      const int b = j + 1 < _NbGuides ? _GuideEndPole[j + 1] : _GuideEndPole[0];
      if (a < 0 || b < 0) {
        QelVyrnull();
        continue;
      }
      QelMathPoint p = abstractPoint(a), q = abstractPoint(b);
      const double d = (q - p).Norm();
      // A short abstract segment keeps its transformation as computed. Past this test the scale
      // 1/d is at most 1 / 0.2 = 5.
      if (d < tolerance.GetZeroLength() || d < 0.2) continue;
      if (_SegmentMode == 1) {
        if (j >= 2) {
          QelVyrOutput::GetOut() << " LOFT pb de coherence Guide/Segment " << '\n';
          QelVyrnull();
          continue;
        }
        // With two guides, the second segment comes back from guide 1 to guide 0. The swap puts
        // guide 0's pole at the origin again, as for j = 0.
        if (j == 1) std::swap(p, q);
      }
      const int segment = SegmentOfPole(a);
      if (segment != SegmentOfPole(b) || segment >= static_cast<int>(_SegmentTransfos.size())) {
        QelVyrnull();
        continue;
      }
      // The unit map stands on the right, so it acts on the abstract point before the segment
      // transformation does.
      _SegmentTransfos[segment] = _SegmentTransfos[segment] * UnitSegmentMap(p, q);
    }
  }
  if (_RenormalizeEnds && _Coupling && _NbGuides >= 1 && _GuidePolesReady) RenormalizeEnds();
}

void QelFrFSweepCrvCrvCx2::RenormalizeEnds() {
  const auto abstractPoint = [&](int pole) { return QelMathPoint(&_AbstractPoints[3 * pole]); };
  if (_SegmentMode == 1) {
    // Mode 1 needs just a translation of guide 0's pole to the origin. The start pole stands in
    // when guide 0 has no end pole.
    const int a = _GuideEndPole[0] >= 0 ? _GuideEndPole[0] : _GuideStartPole[0];
    if (a < 0) {
      QelVyrnull();
      return;
    }
    _SegmentTransfos[0] =
        _SegmentTransfos[0] * QelMathTransformation(QelMathPoint() - abstractPoint(a));
    return;
  }
  const QelTolerance& tolerance = GetTolerance() ? *GetTolerance() : QelGetDefaultTolerance();
  const double threshold = GetVyrLevel() >= QelVyrVersionLevel_Sweep_XScaleStep22
                               ? tolerance.GetZeroLength()
                               : tolerance.GetZeroRatio();
  for (int end = 0; end < 2; ++end) {
    const int pole = end == 0 ? _GuideEndPole[0] : _GuideStartPole[_NbGuides - 1];
    const int testPole = end == 0 ? 0 : _NbSectionPoints - 1;
    const int segment = end == 0 ? 0 : _NbSegments - 1;
    // The section's outermost pole must belong to the end segment; otherwise nothing lies beyond
    // the guide on that side.
    if (pole < 0 || SegmentOfPole(testPole) != segment) continue;
    const QelMathPoint* fixed = end == 0 ? _StartFixedPoint.get() : _EndFixedPoint.get();
    if (!fixed) {
      if (_SegmentMode == 3)
        _SegmentTransfos[segment] =
            _SegmentTransfos[segment] * QelMathTransformation(QelMathPoint() - abstractPoint(pole));
      continue;
    }
    // The abstract section is taken to start at the origin and finish at (1, 0, 0). At the start,
    // a guide pole at (0.25, 0, 0) gives a scale of 4, which sends that pole to (1, 0, 0).
    const QelMathPoint p = end == 0 ? QelMathPoint() : abstractPoint(pole);
    const QelMathPoint q = end == 0 ? abstractPoint(pole) : QelMathPoint(1, 0, 0);
    if ((q - p).Norm() >= threshold)
      _SegmentTransfos[segment] = _SegmentTransfos[segment] * UnitSegmentMap(p, q);
  }
}

void QelFrFSweepCrvCrvCx2::ApplySegmentTransfos(double /*t*/, int g0Mode, double* points) {
  int pole = 0;
  for (int i = 0; i < _NbArcs; ++i) {
    // Without the pole tags every pole is in segment 0.
    const int segment = SegmentOfPole(pole);
    // The segment is read once, at the arc's first pole, so an arc must not straddle two segments.
    // _SegmentTransfos must not be empty, as its last entry is the fallback.
    const QelMathTransformation& map = _SegmentTransfos[std::min<std::size_t>(
        static_cast<std::size_t>(segment), _SegmentTransfos.size() - 1)];
    for (int k = 0; k < _ArcNbPoles[i]; ++k, ++pole) {
      const QelMathPoint image = map * QelMathPoint(&_AbstractPoints[3 * pole]);
      image.GetCoord(points + 3 * pole);
    }
  }
  if (_GuidePolesReady && g0Mode == 1) {
    for (int g = 0; g < _NbGuides; ++g) {
      for (int index : {_GuideStartPole[g], _GuideEndPole[g]}) {
        if (index >= 0 && index < _NbSectionPoints) _GuidePoints[g].GetCoord(points + 3 * index);
      }
    }
  }
  // The fixed points are written last, so they win over a guide point placed on the same end pole.
  if (_StartFixedPoint) _StartFixedPoint->GetCoord(points);
  if (_EndFixedPoint && _NbSectionPoints > 0)
    _EndFixedPoint->GetCoord(points + 3 * (_NbSectionPoints - 1));
}

void QelFrFSweepCrvCrvCx2::EvalPointSet(double t, QelMathSetOfPoints* set) {
  if (!_BaseCurves) return;
  if (!set) {
    QelVyrnull();
    return;
  }
  std::vector<double> points(3 * static_cast<std::size_t>(GetNbOfPoints()));
  EvalPoints(t, points.data());
  for (int i = 0; i < GetNbOfPoints(); ++i) set->SetPoint(QelMathPoint(&points[3 * i]), i);
}

// The caller owns both the array and the forms in it. Function guide points are evaluated too, but
// they lie after the section poles and are not copied into the arcs.
QelFrFNurbsMultiForm** QelFrFSweepCrvCrvCx2::EvalArcs(double t) {
  QelFrFProfile* first = FirstProfile();
  if (!first) return nullptr;
  std::vector<double> points(3 * static_cast<std::size_t>(GetNbOfPoints()));
  EvalPoints(t, points.data());
  auto** arcs = new QelFrFNurbsMultiForm*[static_cast<std::size_t>(_NbArcs)];
  int offset = 0;
  for (int i = 0; i < _NbArcs; ++i) {
    // A copy of the profile's arc, with the section's poles.
    arcs[i] = new QelFrFNurbsMultiForm(*first->GetMultiForm(i));
    arcs[i]->SetSoftwareConfiguration(GetSoftwareConfiguration());
    QelMathPoint* poles = arcs[i]->GetControlPoints();
    for (int k = 0; k < _ArcNbPoles[i]; ++k, ++offset) poles[k] = QelMathPoint(&points[3 * offset]);
  }
  return arcs;
}

QelFrFShapeResult* QelFrFSweepCrvCrvCx2::EvalArcsAtParameters(
    const QelMathSetOfPointsND* parameters) {
  if (!parameters || parameters->GetNumberOfPoints() < 1) {
    QelVyrnull();
    return nullptr;
  }
  QelFrFNurbsMultiForm** forms = EvalArcs(parameters->GetPoint(0)[0]);
  if (!forms) {
    QelVyrnull();
    return nullptr;
  }
  for (int p = 1; p < parameters->GetNumberOfPoints(); ++p) {
    // The smart pointer frees the array alone, which is why the forms are deleted one by one after
    // they have been added to those of the first parameter.
    std::unique_ptr<QelFrFNurbsMultiForm*[]> next(EvalArcs(parameters->GetPoint(p)[0]));
    for (int i = 0; i < _NbArcs; ++i) {
      forms[i]->AddForms(*next[i]);
      delete next[i];
    }
  }
  auto* result = new QelFrFMultiFormResult(forms, _NbArcs);
  delete[] forms;
  return result;
}

}  // namespace galvorn
