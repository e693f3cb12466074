#include "galvorn/deformation/surface_projections.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "galvorn/platform/analysis/distance.h"
#include "galvorn/platform/analysis/intersection.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/ownership.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/line.h"
#include "galvorn/platform/geometry/nurbs_surface.h"
#include "galvorn/platform/geometry/run_level.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/box.h"
#include "galvorn/platform/math/checks.h"
#include "galvorn/platform/math/line.h"
#include "galvorn/platform/stream/configuration.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/platform/topology/cells.h"
#include "galvorn/platform/topology/domains.h"
#include "galvorn/platform/topology/point_in_face.h"

namespace galvorn {
namespace {

constexpr double kFar = 1e30;
constexpr double kNewtonFloor = 1e-15;
constexpr double kPlaneFloor = 1e-10;
/// The share of the resolution by which the step that polishes a foot may end farther than the
/// foot searched.
constexpr double kPolishLoss = 1e-5;
/// The share of the resolution by which a point may lie beyond a side of the limits and still be
/// projected with inside-only on: its foot is then on that side within a thousandth of the
/// resolution, the accuracy the searched feet keep.
constexpr double kInsideLoss = 1e-3;
/// The square of the sine of the partials' angle below which the first-order step is not solved.
constexpr double kInsideGramFloor = 1e-20;

[[noreturn]] void RefuseSupport() {
  throw QelFrFOpeInputError(QelFrFOpeInputError::NonConvertibleSurfaceType,
                            "CreateQelTkvSurProjections");
}

// One support of a list: a surface, or a face with its surface. The operators are made on the
// first projection onto it and kept.
struct Support {
  const QelSurface* surface = nullptr;
  const QelFace* face = nullptr;
  QelMathBox box;
  std::unique_ptr<QelDistanceMinPtSur> distance;
  std::unique_ptr<QelIntersectionCrvSur> intersection;
};

/// The projector of every support kind. A single surface keeps its operators in `_Single`; a list
/// or a shell keeps one `Support` each, and `_Current` is the one being projected onto.
class QelTkvSurProjectionsCx2 final : public QelTkvSurProjections {
 public:
  QelTkvSurProjectionsCx2(QelGeoFactory* factory, QelSoftwareConfiguration* configuration)
      : _Factory(factory), _Configuration(configuration) {
    if (_Configuration) _Configuration->AddRef();
    const QelTolerance& tolerance =
        factory && factory->GetTolerance() ? *factory->GetTolerance() : QelGetDefaultTolerance();
    _Resolution = tolerance.GetResolution();
  }
  QelTkvSurProjectionsCx2(const QelTkvSurProjectionsCx2&) = delete;
  QelTkvSurProjectionsCx2& operator=(const QelTkvSurProjectionsCx2&) = delete;
  ~QelTkvSurProjectionsCx2() override {
    if (_Line && _Factory) _Factory->Remove(_Line);
    if (_Configuration) _Configuration->Release();
  }

  void InitSingle(const QelSurface* surface) {
    _Supports.clear();
    _Single = Support{surface, nullptr, {}, nullptr, nullptr};
    _Current = &_Single;
    DetectPlane();
  }

  void InitList(QelSurface** surfaces, int surfaceCount, QelFace** faces, int faceCount) {
    _Supports.resize(surfaceCount + faceCount);
    for (int i = 0; i < surfaceCount; ++i) {
      _Supports[i].surface = surfaces[i];
      _Supports[i].box = surfaces[i]->GetBoundingBox(surfaces[i]->GetLimits());
    }
    for (int i = 0; i < faceCount; ++i) {
      Support& support = _Supports[surfaceCount + i];
      support.face = faces[i];
      support.surface = faces[i]->GetSurface();
      support.box = faces[i]->GetBoundingBox();
    }
    _Current = &_Supports.front();
    ReadLimits(_Current->surface);
  }

  void SetInsideOnly(int insideOnly) override { _InsideOnly = insideOnly; }

  void SetOtherSurface(const QelNurbsSurface* surface) override {
    SetOtherSurface(static_cast<const QelSurface*>(surface));
  }
  void SetOtherSurface(const QelSurface* surface) override {
    if (!surface) return QelVyrnull();
    if (_Line && _Factory) _Factory->Remove(_Line);
    _Line = nullptr;
    InitSingle(surface);
    _VeryClose = 0;
  }

  /// A point with a coordinate that is not finite, or past the infinite length, has no foot on a
  /// support to search for.
  void RequirePoint(const QelMathPoint& point) const {
    const double bound =
        _Factory ? _Factory->GetInfiniteLength() : QelGetDefaultTolerance().GetInfiniteLength();
    QelRequireWithin(point, bound, "point", QelInputErrorClass::kOperator);
  }

  void SetPoint(const QelMathPoint* point) override {
    if (!point) return QelVyrnull();
    RequirePoint(*point);
    _Point = *point;
    if (_Direction) {
      _Direction = nullptr;
      _LastSupport = -1;
    }
  }

  void SetPointAndDirection(const QelMathPoint* point, const QelMathVector* direction) override {
    if (!point) return QelVyrnull();
    RequirePoint(*point);
    if (direction) QelRequireFinite(*direction, "direction", QelInputErrorClass::kOperator);
    _Point = *point;
    if (!direction) return;
    if (!_Direction) _LastSupport = -1;
    _Direction = direction;
    const QelMathDirection unit(*direction);
    if (!_Line) {
      _Line = _Factory ? _Factory->CreateLine(_Point, QelMathVector(unit)) : nullptr;
      if (!_Line) QelVyrnull();
    } else {
      _Line->Set(_Point, unit);
    }
  }

  void SetVeryClose(int veryClose) override {
    if (veryClose && !_Plane) {
      _VeryClose = 1;
      _Du = _Dv = 0;
      RefreshDerivatives();
    } else {
      _VeryClose = 0;
    }
  }

  /// A foot whose parameter, point or derivatives are not finite (a support with poles past the
  /// model) is no foot: the run answers 0 and the former foot data stay.
  int Run() override {
    const RunState before = SaveRun();
    const QelRunLevel runLevel(_Configuration);
    _Status = Search();
    if (_Status == 1 && !FootIsFinite()) {
      RestoreRun(before);
      _Status = 0;
    }
    return _Status;
  }

  int GetResult() const override { return _Status; }

  void GetSurParam(QelSurParam& param) override {
    param = _Foot;
    if (_VeryClose)
      param = QelSurParam(_Foot.GetU() + _Du, _Foot.GetV() + _Dv, _Foot.GetReference());
  }

  void GetSecondDerivatives(QelMathVector* suu, QelMathVector* suv, QelMathVector* svv) override {
    if (_SecondStale) EvaluateAtFoot(2);
    if (suu) *suu = _Suu;
    if (suv) *suv = _Suv;
    if (svv) *svv = _Svv;
  }

  void GetFirstDerivatives(QelMathVector* su, QelMathVector* sv) override {
    if (_VeryClose) {
      if (su) *su = _Su + _Suu * _Du + _Suv * _Dv;
      if (sv) *sv = _Sv + _Suv * _Du + _Svv * _Dv;
      return;
    }
    if (_FirstStale) EvaluateAtFoot(1);
    if (su) *su = _Su;
    if (sv) *sv = _Sv;
  }

  void GetPoint(QelMathPoint* point) override {
    if (!point) return QelVyrnull();
    *point = _FootPoint;
    if (_VeryClose) {
      *point += _Su * _Du + _Sv * _Dv + _Suu * (_Du * _Du / 2) + _Suv * (_Du * _Dv) +
                _Svv * (_Dv * _Dv / 2);
    }
  }

  void SetStopAtFirstSolution(int stop) override { _StopAtFirst = stop; }
  int GetMultipleProjections() const override { return _Multiple; }
  void SetMultipleProjections(int& multiple) override { _Multiple = multiple; }

 private:
  short Level(const char* tag) const { return GetVyrLevel(_Configuration, tag); }

  void ReadLimits(const QelSurface* surface) {
    const QelSurLimits& limits = surface->GetLimits();
    _UMin = limits.GetULow();
    _VMin = limits.GetVLow();
    _UMax = limits.GetUHigh();
    _VMax = limits.GetVHigh();
  }

  // Whether the single surface is an affine plane with an orthogonal parametrisation, checked on
  // a grid of one sample per control point: then projections need no search.
  void DetectPlane() {
    const QelSurface* surface = _Current->surface;
    ReadLimits(surface);
    if (_UMax - _UMin < _Resolution * 1e-10 || _VMax - _VMin < _Resolution * 1e-10) {
      RefuseSupport();
    }
    const QelKnotVector* knotsU = surface->GetKnotVectorU();
    const QelKnotVector* knotsV = surface->GetKnotVectorV();
    const int nu = knotsU && knotsV ? knotsU->GetNumberOfControlPoints() - 1 : 50;
    const int nv = knotsU && knotsV ? knotsV->GetNumberOfControlPoints() - 1 : 50;
    _Hu = (_UMax - _UMin) / nu;
    _Hv = (_VMax - _VMin) / nv;
    QelSurEvalLocal local;
    surface->Eval(surface->CreateParam(_UMin, _VMin), 1, local);
    _Origin = local.GetPoint();
    QelMathVector su = local.GetDu();
    QelMathVector sv = local.GetDv();
    _Plane = 1;
    _Normal = QelMathVector(1, 0, 0);
    if (su.SquareNorm() < kPlaneFloor || sv.SquareNorm() < kPlaneFloor) {
      _Plane = 0;
      return;
    }
    QelMathVector normal = su.Cross(sv);
    if (normal.NormalizeOrZero() > 0) _Normal = normal;
    const double svSquare = sv.SquareNorm();
    const double epsilon = (su.Norm() + sv.Norm()) * 1e-20;
    // A sheared parametrisation then fails the test below.
    sv -= su * (sv.Dot(su) / su.SquareNorm());
    for (int i = 0; i <= nu && _Plane; ++i) {
      for (int j = 0; j <= nv && _Plane; ++j) {
        const double u = _UMin + i * _Hu;
        const double v = _VMin + j * _Hv;
        surface->Eval(surface->CreateParam(u, v), 2, local);
        const QelMathPoint expected = _Origin + su * (u - _UMin) + sv * (v - _VMin);
        if (local.GetPoint().SquareDistanceTo(expected) > epsilon ||
            local.GetDuu().SquareNorm() > epsilon || local.GetDuv().SquareNorm() > epsilon ||
            local.GetDvv().SquareNorm() > epsilon) {
          _Plane = 0;
        }
      }
    }
    if (!_Plane) return;
    _SuOverSquare = su / su.SquareNorm();
    _SvOverSquare = sv / svSquare;
    _Suu = _Suv = _Svv = QelMathVector();
  }

  int ProjectOnPlane() {
    QelMathVector d = _Point - _Origin;
    if (_Direction) {
      const double nd = _Normal.Dot(*_Direction);
      if (std::fabs(nd) < 1e-10) return 0;
      d -= *_Direction * (_Normal.Dot(d) / nd);
    }
    double u = _UMin + d.Dot(_SuOverSquare);
    double v = _VMin + d.Dot(_SvOverSquare);
    const double margin = _Resolution * 1e-10;
    if (u < _UMin - margin || u > _UMax + margin || v < _VMin - margin || v > _VMax + margin) {
      return 0;
    }
    u = std::clamp(u, _UMin, _UMax);
    v = std::clamp(v, _VMin, _VMax);
    _Foot = _Current->surface->CreateParam(u, v);
    EvaluateAtFoot(1);
    return 1;
  }

  QelDistanceMinPtSur* Distance() {
    if (!_Current->distance) {
      // An error raised by the creation reaches the caller as it stands.
      QelSoftwareConfiguration* configuration =
          Level("Vyr_Versionning_NewTkvSurProj") < QelVyrVersionLevel_NewTkvSurProj
              ? nullptr
              : _Configuration;
      _Current->distance.reset(QelCreateDistanceMin(_Factory, configuration, _Point,
                                                    _Current->surface, 0, QelSkillAdvanced));
    }
    return _Current->distance.get();
  }

  // Tells whether a parameter lies outside the current face; the position operator is given the
  // face again whenever the face changes.
  bool OutsideFace(const QelSurParam& param) {
    if (!_Current->face) return false;
    if (!_FacePosition) {
      // The configuration goes to the operator from its own level on.
      const bool deploy = Level("Vyr_Versionning_NewTkvSurProj") >=
                          QelVyrVersionLevel_Sweep_DeploySoftwareConfigurationV12;
      _FacePosition.reset(
          deploy ? QelCreatePositionPtFaceOperator(_Configuration, param, _Current->face)
                 : QelCreatePositionPtFaceOperator(param, _Current->face));
    } else {
      if (_PositionFace != _Current->face) _FacePosition->SetFace(_Current->face);
      _FacePosition->SetSurParam(param);
    }
    _PositionFace = _Current->face;
    _FacePosition->Run();
    return _FacePosition->GetPosition() == QelPositionPtFaceOperator::kOutside;
  }

  int ProjectOrthogonally() {
    const QelSurface* surface = _Current->surface;
    QelDistanceMinPtSur* distance = Distance();
    bool started = false;
    if (_ExpansionAvailable) {
      double du = 0, dv = 0;
      if (NewtonStep(du, dv) && std::fabs(du) <= _Hu && std::fabs(dv) <= _Hv) {
        const double margin = _Resolution * 1e-12;
        const double u = std::clamp(_Foot.GetU() + du, _UMin + margin, _UMax - margin);
        const double v = std::clamp(_Foot.GetV() + dv, _VMin + margin, _VMax - margin);
        distance->SetPoint(_Point, surface->CreateParam(u, v));
        started = true;
      } else {
        _ExpansionAvailable = 0;
      }
    }
    if (!started) distance->SetPoint(_Point);
    distance->Run();
    if (!distance->HasSolution() && started) {
      distance->SetPoint(_Point);
      distance->Run();
    }
    if (!distance->HasSolution()) return 0;
    QelSurParam param = distance->GetSurParam();
    const bool several = !_Supports.empty();
    QelMathPoint foot = surface->EvalPoint(param);
    double square = foot.SquareDistanceTo(_Point);
    if (several) {
      if (OutsideFace(param)) return 0;
      if (!(square < _BestSquare)) return 0;
    }
    // The foot is polished by one Newton step on the expansion there.
    QelSurEvalLocal local;
    surface->Eval(param, 2, local);
    const FootData former = SaveFoot();
    SetFootData(param, local);
    _ExpansionAvailable = 1;
    double du = 0, dv = 0;
    double u = param.GetU(), v = param.GetV();
    if (NewtonStep(du, dv)) u += du, v += dv;
    if (several) ReadLimits(surface);
    if (Level("Vyr_Versionning_TkvSurProjPolish") >=
            QelVyrVersionLevel_SurfaceProjections_PolishKeptWhereNearer &&
        PolishEndsFarther(*surface, u, v, std::sqrt(square))) {
      u = param.GetU();
      v = param.GetV();
    }
    const bool judgedAtFoot =
        _InsideOnly && Level("Vyr_Versionning_TkvSurProjInside") >=
                           QelVyrVersionLevel_SurfaceProjections_InsideJudgedAtFoot;
    const double margin = _Resolution * 1e-10;
    if (_InsideOnly && !judgedAtFoot &&
        (u < _UMin - margin || u > _UMax + margin || v < _VMin - margin || v > _VMax + margin)) {
      RestoreFoot(former);  // rejected: the former foot stays the best
      return 0;
    }
    const double polishedU = u;
    const double polishedV = v;
    u = std::clamp(u, _UMin, _UMax);
    v = std::clamp(v, _VMin, _VMax);
    _Foot = surface->CreateParam(u, v);
    EvaluateAtFoot(2);
    if (judgedAtFoot && PointBeyondASide(polishedU, polishedV)) {
      RestoreFoot(former);
      return 0;
    }
    if (several) _BestSquare = _FootPoint.SquareDistanceTo(_Point);
    return 1;
  }

  /// Whether the point lies beyond a side of the limits, judged at the foot to answer, (u, v)
  /// held to the limits, its data set: where that foot lies on a side, within `kInsideLoss` of
  /// the resolution across it, the first-order step there, the point's offset in the tangent plane
  /// solved on the partials, ends past that side by more than that, measured across it in the
  /// tangent plane, and some share of that step ends nearer the point on the surface past the side.
  /// A foot off the sides is inside whatever the step. It asks no second derivatives, so
  /// neither the expansion beside a very short span nor a Newton step that failed on the curvature
  /// can hide a point beyond a side; and it measures a length, so the rounding of coordinates far
  /// out does not refuse a point whose foot is on a side. Where the partials are parallel or vanish
  /// it falls back on the polished place against the limits in parameters, `polishedU` and
  /// `polishedV`.
  bool PointBeyondASide(double polishedU, double polishedV) const {
    const QelMathVector d = _Point - _FootPoint;
    const double a = _Su.SquareNorm();
    const double b = _Su.Dot(_Sv);
    const double c = _Sv.SquareNorm();
    const double det = a * c - b * b;
    if (!(det > kInsideGramFloor * a * c) || !std::isfinite(det)) {
      const double margin = _Resolution * 1e-10;
      return polishedU < _UMin - margin || polishedU > _UMax + margin ||
             polishedV < _VMin - margin || polishedV > _VMax + margin;
    }
    const double gu = _Su.Dot(d);
    const double gv = _Sv.Dot(d);
    const double du = (c * gu - b * gv) / det;
    const double dv = (a * gv - b * gu) / det;
    // A parameter step along u moves sqrt(det / c) across a side u = constant, and likewise.
    const double acrossU = std::sqrt(det / c);
    const double acrossV = std::sqrt(det / a);
    const double loss = kInsideLoss * _Resolution;
    // Each side's gap first, then the step, so that a step below the rounding of the parameter
    // (across a squeezed span, where the speed is huge) still counts.
    const auto beyond = [loss](double t, double low, double high, double step, double across) {
      const double gap = std::min(t - low, high - t);
      if (gap * across > loss) return false;  // a foot off the sides is inside
      return std::max((low - t) - step, (t - high) + step) * across > loss;
    };
    const bool pastU = beyond(_Foot.GetU(), _UMin, _UMax, du, acrossU);
    const bool pastV = beyond(_Foot.GetV(), _VMin, _VMax, dv, acrossV);
    if (!pastU && !pastV) return false;
    // The step's end is judged as it stands, on the surface past its limits: the point lies
    // beyond only where some share of the step, down to a length of `loss`, ends nearer than the
    // foot. Beside a span much shorter than its neighbour the partials at the side turn within
    // rounding of it and foretell nothing; there the surface past the side turns away and the foot
    // stands.
    const double stepLength =
        std::max(pastU ? std::fabs(du) * acrossU : 0.0, pastV ? std::fabs(dv) * acrossV : 0.0);
    const double footDistance = d.Norm();
    const QelSurface& surface = *_Current->surface;
    for (double share = 1; share * stepLength >= loss; share /= 2) {
      const double u = _Foot.GetU() + share * du;
      const double v = _Foot.GetV() + share * dv;
      // A step below the rounding of the parameters (across a squeezed span, where the speed is
      // huge) leaves nothing to evaluate: the first-order step stands.
      if (u == _Foot.GetU() && v == _Foot.GetV()) return true;
      if (surface.EvalPoint(surface.CreateParam(u, v)).DistanceTo(_Point) < footDistance) {
        return true;
      }
    }
    return false;
  }

  /// Whether the polished place, held to the limits, lies farther from the point than the foot
  /// searched, at `searched`, by more than a hundred-thousandth of the resolution. A step from
  /// beside a span much shorter than its neighbour crosses into that neighbour, where the expansion
  /// at the foot foretells nothing, and can end thousands of resolutions off; elsewhere the step
  /// gains or loses only rounding, and is kept.
  bool PolishEndsFarther(const QelSurface& surface, double u, double v, double searched) const {
    const QelMathPoint polished = surface.EvalPoint(
        surface.CreateParam(std::clamp(u, _UMin, _UMax), std::clamp(v, _VMin, _VMax)));
    return polished.DistanceTo(_Point) > searched + kPolishLoss * _Resolution;
  }

  int ProjectAlong() {
    const QelSurface* surface = _Current->surface;
    if (!_Line) return QelVyrnull(), 0;
    if (!_Current->intersection) {
      _Current->intersection.reset(
          QelCreateIntersection(_Factory, _Configuration, _Line, surface, QelSkillAdvanced));
    }
    QelIntersectionCrvSur* intersection = _Current->intersection.get();
    intersection->SetCurve(_Line);
    intersection->SetSurface(surface);
    intersection->SetSurfaceLimits(surface->GetLimits());
    intersection->Run();
    const int found = intersection->GetNumberOfPoints();
    if (found == 0) return 0;
    const bool twist = Level("Vyr_Versionning_TwistSurProj") >= QelVyrVersionLevel_TwistSurProj;
    int counted = 0;
    bool kept = false;
    intersection->BeginPoints();
    while (intersection->NextPoint()) {
      const QelSurParam param = intersection->GetSurParam();
      const QelMathPoint point = surface->EvalPoint(param);
      if (!_Supports.empty() && OutsideFace(param)) {
        if (!twist) ++counted;
        continue;
      }
      ++counted;
      const double square = point.SquareDistanceTo(_Point);
      if (square < _BestSquare) {
        _BestSquare = square;
        _Foot = param;
        _FootPoint = point;
        kept = true;
      }
    }
    if (!kept) return 0;
    _FirstStale = _SecondStale = 1;
    _ExpansionAvailable = 0;
    if (counted >= 2) _Multiple = 1;
    return 1;
  }

  int ProjectOnCurrent() { return _Direction ? ProjectAlong() : ProjectOrthogonally(); }

  void MakeCurrent(int index) {
    _Current = &_Supports[index];
    ReadLimits(_Current->surface);
  }

  bool Eligible(const Support& support) const {
    if (!_Direction) return true;
    return support.box.IsIntersecting(QelMathLine(_Point, *_Direction));
  }

  int SearchSupports() {
    int best = -1;
    const int count = static_cast<int>(_Supports.size());
    if (_LastSupport >= 0 && Eligible(_Supports[_LastSupport])) {
      MakeCurrent(_LastSupport);
      if (ProjectOnCurrent()) {
        best = _LastSupport;
        if (_StopAtFirst) return 1;
      }
    }
    QelSurParam bestFoot = _Foot;
    QelMathPoint bestPoint = _FootPoint;
    for (int i = 0; i < count; ++i) {
      if (i == _LastSupport) continue;
      const Support& support = _Supports[i];
      if (!(support.box.SquareDistanceTo(_Point) < _BestSquare) || !Eligible(support)) continue;
      MakeCurrent(i);
      if (ProjectOnCurrent()) {
        best = i;
        bestFoot = _Foot;
        bestPoint = _FootPoint;
        if (_StopAtFirst) break;
      }
    }
    if (best < 0) return 0;
    if (&_Supports[best] != _Current) {
      MakeCurrent(best);
      _Foot = bestFoot;
      _FootPoint = bestPoint;
      _FirstStale = _SecondStale = 1;
      _ExpansionAvailable = 0;
    }
    _LastSupport = best;
    return 1;
  }

  struct FootData {
    QelSurParam foot;
    QelMathPoint point;
    QelMathVector su, sv, suu, suv, svv;
    int firstStale, secondStale, expansion;
  };
  FootData SaveFoot() const {
    return {_Foot, _FootPoint, _Su,         _Sv,          _Suu,
            _Suv,  _Svv,       _FirstStale, _SecondStale, _ExpansionAvailable};
  }
  void RestoreFoot(const FootData& data) {
    _Foot = data.foot;
    _FootPoint = data.point;
    _Su = data.su, _Sv = data.sv, _Suu = data.suu, _Suv = data.suv, _Svv = data.svv;
    _FirstStale = data.firstStale;
    _SecondStale = data.secondStale;
    _ExpansionAvailable = data.expansion;
  }

  int Search() {
    if (_VeryClose) return NewtonStep(_Du, _Dv);
    _BestSquare = kFar;
    if (!_Supports.empty()) return SearchSupports();
    if (_Plane) return ProjectOnPlane();
    return _Direction ? ProjectAlong() : ProjectOrthogonally();
  }

  /// What a run writes: the foot, and the support it lies on.
  struct RunState {
    FootData foot;
    double du, dv, uMin, vMin, uMax, vMax;
    int lastSupport;
    Support* current;
  };

  RunState SaveRun() const {
    return {SaveFoot(), _Du, _Dv, _UMin, _VMin, _UMax, _VMax, _LastSupport, _Current};
  }

  void RestoreRun(const RunState& state) {
    RestoreFoot(state.foot);
    _Du = state.du;
    _Dv = state.dv;
    _UMin = state.uMin;
    _VMin = state.vMin;
    _UMax = state.uMax;
    _VMax = state.vMax;
    _LastSupport = state.lastSupport;
    _Current = state.current;
  }

  bool FootIsFinite() {
    QelMathPoint point;
    QelSurParam param;
    QelMathVector su, sv;
    GetPoint(&point);
    GetSurParam(param);
    GetFirstDerivatives(&su, &sv);
    const auto finite = [](const QelMathVector& v) {
      return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
    };
    return finite(QelMathVector(point)) && finite(su) && finite(sv) &&
           std::isfinite(param.GetU()) && std::isfinite(param.GetV());
  }
  void SetFootData(const QelSurParam& param, const QelSurEvalLocal& local) {
    _Foot = param;
    _FootPoint = local.GetPoint();
    _Su = local.GetDu();
    _Sv = local.GetDv();
    _Suu = local.GetDuu();
    _Suv = local.GetDuv();
    _Svv = local.GetDvv();
    _FirstStale = _SecondStale = 0;
  }

  void EvaluateAtFoot(int order) {
    QelSurEvalLocal local;
    const QelSurface* surface = _Current->surface;
    if (_Plane) order = 1;
    surface->Eval(_Foot, order, local);
    _FootPoint = local.GetPoint();
    _Su = local.GetDu();
    _Sv = local.GetDv();
    _FirstStale = 0;
    if (order >= 2) {
      _Suu = local.GetDuu();
      _Suv = local.GetDuv();
      _Svv = local.GetDvv();
      _SecondStale = 0;
    } else if (!_Plane) {
      _SecondStale = 1;
    }
  }

  void RefreshDerivatives() {
    if (_FirstStale || _SecondStale) EvaluateAtFoot(2);
  }

  // One Newton step of the distance from the point to the second-order expansion of the support
  // at the foot; along a direction, dot products are taken in the plane orthogonal to it.
  int NewtonStep(double& du, double& dv) const {
    const QelMathVector d = _Point - _FootPoint;
    const QelMathVector* direction = _Direction;
    QelMathVector unit;
    if (direction) unit = QelMathDirection(*direction);
    const auto dot = [&](const QelMathVector& a, const QelMathVector& b) {
      return direction ? a.Dot(b) - a.Dot(unit) * b.Dot(unit) : a.Dot(b);
    };
    const double gu = dot(_Su, d);
    const double gv = dot(_Sv, d);
    const double huu = dot(_Su, _Su) - dot(_Suu, d);
    const double huv = dot(_Su, _Sv) - dot(_Suv, d);
    const double hvv = dot(_Sv, _Sv) - dot(_Svv, d);
    const double det = huu * hvv - huv * huv;
    if (det < kNewtonFloor || huu < kNewtonFloor) return 0;
    du = (hvv * gu - huv * gv) / det;
    dv = (huu * gv - huv * gu) / det;
    return 1;
  }

  int _Multiple = 0;
  QelGeoFactory* _Factory;
  QelSoftwareConfiguration* _Configuration;
  double _Resolution = 0;
  QelLine* _Line = nullptr;  ///< in the factory, removed at destruction
  Support _Single;
  std::vector<Support> _Supports;  ///< empty for a single surface
  Support* _Current = nullptr;
  double _UMin = 0, _VMin = 0, _UMax = 0, _VMax = 0;
  double _Hu = 0, _Hv = 0;
  double _Du = 0, _Dv = 0;
  double _BestSquare = kFar;
  int _Status = 0;
  int _Plane = 0;
  int _ExpansionAvailable = 0;
  int _VeryClose = 0;
  int _FirstStale = 1;
  int _SecondStale = 1;
  QelMathPoint _Point;
  QelMathPoint _Origin;
  QelMathPoint _FootPoint;
  QelMathVector _Su, _Sv, _Suu, _Suv, _Svv;
  QelMathVector _SuOverSquare, _SvOverSquare;
  QelMathVector _Normal{1, 0, 0};
  const QelMathVector* _Direction = nullptr;
  QelSurParam _Foot;
  int _StopAtFirst = 0;
  int _LastSupport = -1;
  std::unique_ptr<QelPositionPtFaceOperator> _FacePosition;
  const QelFace* _PositionFace = nullptr;
  int _InsideOnly = 0;
};

QelTkvSurProjections* SingleSupport(QelGeoFactory* factory, QelSoftwareConfiguration* configuration,
                                    const QelSurface* surface) {
  if (!surface) RefuseSupport();
  auto projector = std::make_unique<QelTkvSurProjectionsCx2>(factory, configuration);
  projector->InitSingle(surface);
  return projector.release();
}

}  // namespace

QelTkvSurProjections* CreateQelTkvSurProjections(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 const QelNurbsSurface* surface) {
  return SingleSupport(factory, configuration, surface);
}

QelTkvSurProjections* CreateQelTkvSurProjections(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 const QelSurface* surface) {
  return SingleSupport(factory, configuration, surface);
}

QelTkvSurProjections* CreateQelTkvSurProjections(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 QelFace** faces, int faceCount) {
  return CreateQelTkvSurProjections(factory, configuration, nullptr, 0, faces, faceCount);
}

QelTkvSurProjections* CreateQelTkvSurProjections(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 QelSurface** surfaces, int surfaceCount,
                                                 QelFace** faces, int faceCount) {
  surfaceCount = surfaces ? std::max(surfaceCount, 0) : 0;
  faceCount = faces ? std::max(faceCount, 0) : 0;
  if (surfaceCount + faceCount < 1) RefuseSupport();
  for (int i = 0; i < surfaceCount; ++i) {
    if (!surfaces[i]) RefuseSupport();
  }
  for (int i = 0; i < faceCount; ++i) {
    if (!faces[i] || !faces[i]->GetSurface()) RefuseSupport();
  }
  auto projector = std::make_unique<QelTkvSurProjectionsCx2>(factory, configuration);
  projector->InitList(surfaces, surfaceCount, faces, faceCount);
  return projector.release();
}

QelTkvSurProjections* CreateQelTkvSurProjections(QelGeoFactory* factory,
                                                 QelSoftwareConfiguration* configuration,
                                                 const QelShell* shell) {
  if (!shell) RefuseSupport();
  std::vector<QelFace*> faces;
  for (int rank = 1; rank <= shell->GetNbCells(); ++rank) {
    if (auto* face = dynamic_cast<QelFace*>(shell->GetCell(rank))) faces.push_back(face);
  }
  return CreateQelTkvSurProjections(factory, configuration, nullptr, 0, faces.data(),
                                    static_cast<int>(faces.size()));
}

}  // namespace galvorn
