#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "galvorn/core/input_error.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/curve/composite/position.h"
#include "galvorn/platform/base/tolerance.h"
#include "galvorn/platform/geometry/factory.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/math/invalid_value.h"
#include "galvorn/platform/stream/levels.h"
#include "galvorn/surface/net/net_extrapolation.h"
#include "galvorn/surface/net/net_support.h"
#include "galvorn/sweep/input/sweep_ordering.h"
#include "surface/net/tools/knot_insertion_at_min_distance.h"
#include "surface/net/tools/net_tools.h"
#include "surface/net/trim/net_trim_cx2.h"
#include "surface/net/trim/relimitation.h"

namespace galvorn {

namespace {

QelMathPoint StartPoint(const QelFrFCompositeCurve* ccv) {
  QelFrFCCvParam start;
  QelFrFCCvParam end;
  ccv->GetLimits(start, end);
  return ccv->EvalPoint(start);
}

QelMathPoint EndPoint(const QelFrFCompositeCurve* ccv) {
  QelFrFCCvParam start;
  QelFrFCCvParam end;
  ccv->GetLimits(start, end);
  return ccv->EvalPoint(end);
}

/// A chain of the trim that goes on every way out, unless it is released to its owner: a cut
/// that raises leaves none of the parts made before it.
class ChainGuard {
 public:
  explicit ChainGuard(QelFrFCompositeCurve* chain = nullptr) : _Chain(chain) {}
  ChainGuard(const ChainGuard&) = delete;
  ChainGuard& operator=(const ChainGuard&) = delete;
  ~ChainGuard() { Remove(_Chain); }
  QelFrFCompositeCurve* Get() const { return _Chain; }
  QelFrFCompositeCurve* Release() { return std::exchange(_Chain, nullptr); }
  void Reset(QelFrFCompositeCurve* chain) {
    QelFrFCompositeCurve* old = std::exchange(_Chain, chain);
    Remove(old);
  }

 private:
  QelFrFCompositeCurve* _Chain;
};

}  // namespace

/// Curves that fall short of the other family by more than 100 r are extended, unless some curve
/// lies on a surface, where an extension could leave its support.
bool QelFrFNetTrimCx2::ExtensionWanted() const {
  if (!(_Ordering->GetLargestGap(nullptr, nullptr) > 100 * _Resolution)) return false;
  for (const NetTrimFamily* family : {&_Guides, &_Profiles}) {
    for (int i = 0; i < family->n; ++i) {
      const QelFrFCompositeCurve* ccv = family->inputs[i];
      for (int k = 0; k < ccv->GetNumberOfCurves(); ++k) {
        if (dynamic_cast<const QelPCurve*>(ccv->GetCurve(k))) return false;
      }
    }
  }
  return true;
}

QelFrFCompositeCurve* QelFrFNetTrimCx2::Extrapolate(QelFrFCompositeCurve* ccv, int end) {
  QelFrFCompositeCurve* result = nullptr;
  QelFrFNetExtrapolation(_Factory, _Configuration, ccv, end, result);
  if (!result) throw QelFrFInputError(QelFrFOpeInputError::FailingCreation, "QelFrFNetTrim");
  NoteCreatedCurves(result);
  return result;
}

void QelFrFNetTrimCx2::Extend() {
  if (_Extension && _Guides.trim == 1) {
    for (int i = 0; i < _Guides.n; ++i) {
      _Guides.extendedStart[i] = Extrapolate(_Guides.ordered[i], 0);
      _Guides.extendedBoth[i] = Extrapolate(_Guides.extendedStart[i], 1);
      _Guides.extendedEnd[i] = Extrapolate(_Guides.ordered[i], 1);
    }
  } else {
    for (int i = 0; i < _Guides.n; ++i) _Guides.extendedBoth[i] = Copy(_Guides.ordered[i]);
  }
  if (_Extension && _Profiles.trim == 1) {
    for (int j = 0; j < _Profiles.n; ++j) {
      // Guarded: when the extension at the other end raises, it goes too.
      ChainGuard start(Extrapolate(_Profiles.ordered[j], 0));
      _Profiles.extendedBoth[j] = Extrapolate(start.Get(), 1);
      // A chain of one curve had that curve replaced again: the start-only one is not used.
      QelCurve* lone = start.Get()->GetNumberOfCurves() == 1 ? start.Get()->GetCurve(0) : nullptr;
      start.Reset(nullptr);
      if (lone) {
        std::erase(_CreatedCurves, lone);
        _Factory->Remove(lone);
      }
    }
  } else {
    for (int j = 0; j < _Profiles.n; ++j) _Profiles.extendedBoth[j] = Copy(_Profiles.ordered[j]);
  }
}

NetCut QelFrFNetTrimCx2::CutByCurve(QelFrFCompositeCurve* cutter, QelFrFCompositeCurve* ccv,
                                    int side) const {
  QelFrFRelimitation relimitation(_Factory, _Configuration, cutter, ccv);
  if (_Profiles.status == kNetReferenceClosed) relimitation.SetSingleCurveOption(1);
  NetCut cut;
  cut.distance = relimitation.GetMinDist();
  cut.onCutter = cutter->EvalPoint(*relimitation.GetResultingCCVParam(1));
  cut.onCut = ccv->EvalPoint(*relimitation.GetResultingCCVParam(2));
  cut.part = relimitation.Relimit(side);  // last, so that nothing after it raises
  return cut;
}

/// The cut of a profile by ordered guide `guide`. When the contact falls at an end of that guide,
/// the cut is made again with the guide extended there, so that a profile that passes beyond the
/// guide's end is cut where the guide would continue.
NetCut QelFrFNetTrimCx2::CutProfileByGuide(QelFrFCompositeCurve* profile, int guide, int side) {
  QelFrFCompositeCurve* cutter = _Guides.ordered[guide];
  NetCut cut = CutByCurve(cutter, profile, side);
  if (!_Extension || !_Guides.extendedStart[guide]) return cut;
  QelFrFCompositeCurve* extended = nullptr;
  if (IsNear(cut.onCutter, StartPoint(cutter))) {
    extended = _Guides.extendedStart[guide];
  } else if (IsNear(cut.onCutter, EndPoint(cutter))) {
    extended = _Guides.extendedEnd[guide];
  }
  if (!extended) return cut;
  Remove(cut.part);
  return CutByCurve(extended, profile, side);
}

/// The cut `cutOf` of the chain, which keeps the part on `side` of the cut. An extended chain whose
/// end still falls short, its nearest point to the cutter at that end and farther from it than the
/// resolution, is extended there again, piece by piece, until it meets the cutter; past
/// `kMostExtensions` pieces the trim refuses rather than answer a curve that stops short of the
/// other family. Before the level that meets the cutters, the first cut stands. The pieces made
/// belong to the trim.
QelFrFCompositeCurve* QelFrFNetTrimCx2::CutReaching(
    QelFrFCompositeCurve* chain, int side, const char* family,
    const std::function<NetCut(QelFrFCompositeCurve*)>& cutOf) {
  constexpr int kMostExtensions = 8;
  NetCut cut = cutOf(chain);
  ChainGuard part(cut.part), longer;
  if (!_ExtendUntilMet || !_Extension) return part.Release();
  const int end = side == kNetKeepAfter ? 0 : 1;
  QelFrFCompositeCurve* current = chain;
  for (int pieces = 0; cut.distance > _Resolution &&
                       IsNear(cut.onCut, end == 0 ? StartPoint(current) : EndPoint(current));
       ++pieces) {
    if (pieces == kMostExtensions) {
      throw QelFrFInputError(
          QelFrFOpeInputError::FailingCreation,
          QelDescribeValue("Result with a %s %s short of the other family after %d extensions",
                           family, QelNumberText(cut.distance).c_str(), kMostExtensions));
    }
    part.Reset(nullptr);
    longer.Reset(Extrapolate(current, end));
    current = longer.Get();
    cut = cutOf(current);
    part.Reset(cut.part);
  }
  return part.Release();
}

void QelFrFNetTrimCx2::CutProfiles() {
  const auto byGuide = [this](int guide, int side) {
    return [this, guide, side](QelFrFCompositeCurve* profile) {
      return CutProfileByGuide(profile, guide, side);
    };
  };
  for (int j = 0; j < _Profiles.n; ++j) {
    if (_Profiles.trim == 0) {
      _Profiles.trimmed[j] = Copy(_Profiles.extendedBoth[j]);
    } else if (_CutOnceAtASingleCrossing && _Guides.n == 1) {
      // Extended only at its start, and only where it stops short of the guide: the end has no
      // guide to reach.
      _Profiles.trimmed[j] =
          CutReaching(_Profiles.ordered[j], kNetKeepAfter, "profile", byGuide(0, kNetKeepAfter));
    } else {
      const ChainGuard after(CutReaching(_Profiles.extendedBoth[j], kNetKeepAfter, "profile",
                                         byGuide(0, kNetKeepAfter)));
      _Profiles.trimmed[j] = CutReaching(after.Get(), kNetKeepBefore, "profile",
                                         byGuide(_Guides.n - 1, kNetKeepBefore));
    }
  }
}

void QelFrFNetTrimCx2::CutGuides() {
  QelFrFCompositeCurve* first = _Profiles.trimmed[0];
  QelFrFCompositeCurve* last = _Profiles.trimmed[_Profiles.n - 1];
  for (int i = 0; i < _Guides.n; ++i) {
    if (_Guides.trim == 0) {
      _Guides.trimmed[i] = Copy(_Guides.extendedBoth[i]);
      continue;
    }
    const bool extension = _Extension && _Guides.extendedEnd[i];
    QelFrFCompositeCurve* guide = _Guides.ordered[i];
    NetCut after = CutByCurve(first, guide, kNetKeepAfter);
    ChainGuard afterPart(after.part), afterExtendedPart;
    const auto by = [this](QelFrFCompositeCurve* profile, int side) {
      return [this, profile, side](QelFrFCompositeCurve* chain) {
        return CutByCurve(profile, chain, side);
      };
    };
    if (_CutOnceAtASingleCrossing && _Profiles.n == 1) {
      // The one profile is the guide's only crossing: the guide is kept from it on, extended
      // at its start where the profile lies beyond it.
      if (extension && IsNear(after.onCut, StartPoint(guide))) {
        afterPart.Reset(CutReaching(_Guides.extendedStart[i], kNetKeepAfter, "guide",
                                    by(first, kNetKeepAfter)));
      }
      _Guides.trimmed[i] = afterPart.Release();
      continue;
    }
    if (extension)
      afterExtendedPart.Reset(CutByCurve(first, _Guides.extendedEnd[i], kNetKeepAfter).part);
    if (extension && IsNear(after.onCut, StartPoint(guide))) {
      afterPart.Reset(nullptr);
      afterExtendedPart.Reset(nullptr);
      afterPart.Reset(
          CutReaching(_Guides.extendedBoth[i], kNetKeepAfter, "guide", by(first, kNetKeepAfter)));
      afterExtendedPart.Reset(
          CutReaching(_Guides.extendedBoth[i], kNetKeepAfter, "guide", by(first, kNetKeepAfter)));
    }
    const NetCut before = CutByCurve(last, afterPart.Get(), kNetKeepBefore);
    ChainGuard beforePart(before.part);
    if (extension && IsNear(before.onCut, EndPoint(afterPart.Get()))) {
      beforePart.Reset(nullptr);
      beforePart.Reset(
          CutReaching(afterExtendedPart.Get(), kNetKeepBefore, "guide", by(last, kNetKeepBefore)));
    }
    _Guides.trimmed[i] = beforePart.Release();
  }
}

void QelFrFNetTrimCx2::ComputeNodes() {
  for (int i = 0; i < _Guides.n; ++i) {
    for (int j = 0; j < _Profiles.n; ++j) {
      const QelFrFKnotInsertionAtMinDistPoint node(_Factory, _Guides.trimmed[i],
                                                   _Profiles.trimmed[j], _Configuration);
      if (_Guides.supports) {
        WriteSupportAtNode(*_Factory, *_Guides.supports, j, i, *_Guides.trimmed[i],
                           *node._ParamOnFirst);
      }
      if (_Profiles.supports) {
        WriteSupportAtNode(*_Factory, *_Profiles.supports, i, j, *_Profiles.trimmed[j],
                           *node._ParamOnSecond);
      }
    }
  }
}

}  // namespace galvorn
