// The listing of a chain for developers.

#include <atomic>
#include <cmath>
#include <cstdint>

#include "curve/composite/chain/chain.h"
#include "galvorn/core/debug_trace.h"
#include "galvorn/core/topology_call_backs.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/geometry/edge_curve.h"
#include "galvorn/platform/geometry/pcurve.h"
#include "galvorn/platform/geometry/surface.h"
#include "galvorn/platform/math/interval.h"
#include "galvorn/platform/numerics/function/debug_tool.h"

namespace galvorn {
namespace {

using Chain = QelFrFCompositeCurveCx2;

// Writes a chain as text for developers, and can turn one into a body through the topology
// call-backs. Chain::Dump prints the stack or a hint, turns off automatic dumps for its duration
// and lets a Listing walk the links. For each curve the listing gives its support, the gap from
// the curve before it, its extremities and, with an edge curve, the same for its companions.
// Numbers go through one printing method that writes tiny values as 0 and counts them, and the
// count closes the list of curves.
constexpr int kSampleEquations = 2;
constexpr int kSampleCount = 30;
constexpr int kLeastStackDepth = 3;
constexpr double kAlmostNull = 1e-12;

void PrintStackOrHint(QelVyrOutput& output) {
  // Read once per process, so changing the switch later has no effect. A positive value below 3
  // still prints 3 levels.
  static const int depth = QelFrFDebugSwitch("CompositeCurveStackInDUMP");
  static std::atomic<bool> hinted = false;
  if (depth > 0) {
    QelPrintStackTrace(output, std::max(depth, kLeastStackDepth));
  } else if (!hinted.exchange(true)) {
    output << "/n ========= USE set CompositeCurveStackInDUMP=X to DUMP Stack At Each ccvDUMP "
              "=========\n\n\n";
  }
}

/// Prints the curves of a chain, with lengths divided by the scale of the model.
class Listing {
 public:
  // Keeps references to the chain, its links and the output, so a listing must not outlive them;
  // only the pack indexes are copied.
  Listing(const Chain& chain, const std::vector<ChainLink>& links, QelVyrOutput& output)
      : _Links(links), _Chain(chain), _Tolerance(chain.GetTolerance()), _Output(output) {
    chain.GetPackIndexes(_Packs);
  }

  /// A closed chain starts with its last curve, so that the closing gap shows.
  void PrintCurves() {
    const int last = _Chain.GetNumberOfCurves() - 1;
    const bool closed = _Chain.IsClosed();
    // Three closed curves are listed as 2, 0, 1, 2. The extra first one gets -1 as previous, so no
    // gap is printed for it, and curve 0 then shows its gap from curve 2.
    if (closed) PrintCurve(last, -1);
    for (int i = 0; i <= last; ++i) PrintCurve(i, i == 0 && closed ? last : i - 1);
    if (_AlmostNullCount > 0) {
      _Output << " Number of almost null values written as 0: " << _AlmostNullCount << "\n";
    }
  }

  void PrintEquations() {
    const QelMathFunctionDebugTool tool(_Output);
    for (const int order : {0, 1}) {
      for (int axis = 0; axis < 3; ++axis) {
        _Output << (order == 0 ? " Fonction " : " Derivee ") << " Coordonnee "
                << "XYZ"[axis] << "\n";
        // All links are sampled for one axis and order before the next, so that a coordinate can
        // be followed along the whole chain.
        for (const ChainLink& link : _Links) {
          const QelMathInterval range(link.limits.GetLowValue(), link.limits.GetHighValue());
          tool.SampleDump(*link.equations.xyz[axis], range, kSampleCount, order);
        }
      }
    }
  }

 private:
  void PrintCurve(int i, int previous) {
    const ChainLink& link = _Links[i];
    _Output << "   curve " << i << " ";
    PrintObject(link.curve);
    _Output << "  (Ori =" << link.orientation << ")";
    // The domain is shown only if the chain has several; the pack indexes count from 1, hence i +
    // 1.
    if (_Packs[_Packs.Size()] > _Packs[1]) _Output << " (Domain=" << _Packs[i + 1] << ")";
    _Output << "\n";
    if (link.support) {
      _Output << "    support     ";
      PrintObject(link.support->GetSurface());
      _Output << " Ori=" << link.side << "\n";
    }
    if (previous >= 0) PrintGap(previous, i);
    PrintExtremities(i, link.curve);
    // The companions' extremities are found by converting parameters through the edge curve, so
    // without one they cannot be listed.
    if (!link.hasEdgeCurve) return;
    PrintCompanion("PCurve      ", i, link.pCurve);
    PrintCompanion("MergedCurve ", i, link.edgeCurve);
  }

  void PrintCompanion(const char* label, int i, const QelCurve* curve) {
    _Output << "    " << label;
    PrintObject(curve);
    _Output << "\n";
    PrintExtremities(i, curve);
  }

  void PrintGap(int previous, int i) {
    const QelMathVector gap = _Chain.GetStartPoint(i) - _Chain.GetEndPoint(previous);
    // Gaps up to the noise length are not shown. If noise were 1e-5 and resolution 1e-3, a gap of
    // 5e-4 would print as "hole" and one of 2e-3 as "HOLE" with an arrow.
    if (gap.Norm() <= _Tolerance.GetNoiseLength()) return;
    const bool open = gap.Norm() > _Tolerance.GetResolution();
    _Output << (open ? "    HOLE (" : "    hole (");
    PrintCoordinates(gap);
    _Output << ") =";
    PrintLength(gap.Norm());
    // The previous index reaches i only at the closure, including a closed chain of one curve,
    // where both are 0.
    _Output << (previous >= i ? " (closure point)" : "") << (open ? " <---\n" : "\n");
  }

  /// On curve i itself, or on another curve of its edge curve.
  void PrintExtremities(int i, const QelCurve* curve) {
    const ChainLink& link = _Links[i];
    for (const int side : {Chain::kStart, Chain::kEnd}) {
      const QelCrvParam own = _Chain.GetCurveExtremityParam(i, side);
      // The conversion brings the companion to the same place as the curve's own extremity, which
      // makes the two points comparable below.
      const QelCrvParam param =
          curve == link.curve ? own : link.edgeCurve->ConvertParam(own, link.curve, curve);
      const QelMathPoint point = curve->EvalPoint(param);
      _Output << (side == Chain::kStart ? "     start:" : "     end  :") << "(";
      PrintCoordinates(QelMathVector(point));
      _Output << ") param=(" << i << ",";
      // The parameter is printed twice, first divided by the model's scale, then as it is.
      PrintLength(param.GetParam());
      _Output << ",";
      PrintValue(param.GetParam());
      _Output << ")";
      const double delta = point.DistanceTo(link.curve->EvalPoint(own));
      // Reported for the p-curve alone: how far its point lies from the curve's, when that exceeds
      // the noise length.
      if (curve == link.pCurve && delta > _Tolerance.GetNoiseLength()) {
        _Output << " delta3D2D=";
        PrintLength(delta);
      }
      _Output << "\n";
    }
  }

  void PrintObject(const QelGeometry* object) {
    _Output << static_cast<const void*>(object) << " " << object->IsA() << "#"
            << object->GetPersistentTag();
  }

  void PrintCoordinates(const QelMathVector& vector) {
    const char* const labels[] = {"x=", " y=", " z="};
    for (int axis = 0; axis < 3; ++axis) {
      _Output << labels[axis];
      PrintLength(vector[axis]);
    }
  }

  void PrintLength(double length) { PrintValue(length / _Tolerance.GetScale()); }

  void PrintValue(double value) {
    // The test applies to the value as printed, so for lengths after division by the scale.
    // Zeroing it also drops the sign: -1e-15 prints as " 0".
    if (std::abs(value) <= kAlmostNull) {
      value = 0;
      ++_AlmostNullCount;
    }
    _Output << (value < 0 ? "-" : " ") << std::abs(value);
  }

  const std::vector<ChainLink>& _Links;
  const Chain& _Chain;
  const QelTolerance& _Tolerance;
  QelVyrOutput& _Output;
  QelRawCollint _Packs;
  int _AlmostNullCount = 0;
};

}  // namespace

void Chain::Dump(const char* title, QelVyrOutput* output, int flags) const {
  QelVyrOutput& out = output ? *output : QelVyrOutput::GetOut();
  if (!out.IsActive()) return;
  PrintStackOrHint(out);

  // The guarded calls below must not dump again.
  const int always = std::exchange(_Debug._AutoDump, 0);
  const int once = std::exchange(_Debug._AutoDumpOnce, 0);
  // Puts both switches back on any way out, exceptions included. The one-time switch regains its
  // value too, so this dump does not use it up.
  const QelScopeExit restore([&] {
    _Debug._AutoDump = always;
    _Debug._AutoDumpOnce = once;
  });

  Listing listing(*this, _Links, out);
  out << " - start Dump CCV " << static_cast<const void*>(this) << "("
      << reinterpret_cast<std::uintptr_t>(this) << ") ------ (ref#" << _RefNumber << ")" << title
      << "  (#xxx means Tag=xxx)\n - !! Unscaled dump for easy traces comparison !! \n  NbCrv = "
      << Count() << (_Closed ? " (Closed)" : " (Open)") << "(VyrLevel=" << _VyrLevel << ")\n";
  listing.PrintCurves();
  // An exact comparison, not a test of a bit: flags of 3 do not print the equations.
  if (flags == kSampleEquations) listing.PrintEquations();
  out << " - end   Dump CCV ------\n";
}

QelBody* Chain::CreateDebugBody() const {
  QelBody* body = nullptr;
  // Without call-backs the body stays null, which callers have to expect.
  if (const QelAutomaticTopologyCallBacks callBacks; callBacks) {
    // The call-back takes a non-const chain, hence the cast in this const method.
    callBacks->CreateBodyFromCurve(GetGeoFactory(), GetSoftwareConfiguration(),
                                   const_cast<Chain*>(this), body);
  }
  return body;
}

}  // namespace galvorn
