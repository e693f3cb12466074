/*
 * Takes a chain apart into parallel arrays and makes a chain from such arrays. Of and Append keep
 * one entry per curve in the four required arrays and fill the two optional ones only when their
 * source has them. CreateChecked then chooses a creator by whether an optional array is filled.
 */
#include "curve/composite/chain/parts.h"

#include "galvorn/curve/composite/creation.h"
#include "galvorn/platform/geometry/pcurve.h"

namespace galvorn {

ChainParts ChainParts::Of(const QelFrFCompositeCurve& chain) {
  ChainParts parts;
  for (int i = 0, count = chain.GetNumberOfCurves(); i < count; ++i) {
    parts.curves.push_back(chain.GetCurve(i));
    parts.limits.push_back(chain.GetCurveLimits(i));
    parts.orientations.push_back(chain.GetOrientation(i));
    parts.sides.push_back(chain.GetSupportSide(i));
    if (chain.HasPCurves()) parts.pCurves.push_back(chain.GetPCurve(i));
    if (chain.HasEdgeCurves()) parts.edgeCurves.push_back(chain.GetEdgeCurve(i));
  }
  return parts;
}

// Sources with and without p-curves must not be mixed: pCurves would end up shorter than curves,
// and index i would no longer name the same entry in both. The same goes for edge curves.
void ChainParts::Append(const ChainParts& other, int i) {
  curves.push_back(other.curves[i]);
  limits.push_back(other.limits[i]);
  orientations.push_back(other.orientations[i]);
  sides.push_back(other.sides[i]);
  if (!other.pCurves.empty()) pCurves.push_back(other.pCurves[i]);
  if (!other.edgeCurves.empty()) edgeCurves.push_back(other.edgeCurves[i]);
}

QelChainRef ChainParts::CreateChecked() const {
  if (pCurves.empty() && edgeCurves.empty()) {
    return QelChainRef::Adopt(QelInternalCreateCompositeCurve(Size(), curves.data(), limits.data(),
                                                              orientations.data(), sides.data()));
  }
  // The creator wants a p-curve that stands alone to come without a curve.
  std::vector<QelCurve*> given = curves;
  // Works on a copy because the method is const and the parts can be used again.
  if (!pCurves.empty() && !edgeCurves.empty()) {
    for (int i = 0; i < Size(); ++i) {
      if (!edgeCurves[i] && curves[i] == pCurves[i]) given[i] = nullptr;
    }
  }
  return QelChainRef::Adopt(
      QelInternalCreateCompositeCurve(Size(), limits.data(), orientations.data(), sides.data(),
                                      edgeCurves.empty() ? nullptr : edgeCurves.data(),
                                      given.data(), pCurves.empty() ? nullptr : pCurves.data()));
}

}  // namespace galvorn
