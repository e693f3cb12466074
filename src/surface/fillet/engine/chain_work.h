#pragma once

#include <memory>
#include <vector>

#include "galvorn/platform/base/list.h"
#include "galvorn/platform/geometry/geometric_type.h"
#include "galvorn/platform/geometry/surface_parameter.h"
#include "galvorn/platform/multiform/multiform.h"
#include "galvorn/surface/fillet/section_evaluator.h"

namespace galvorn {

class QelSurface;

/// The smallest and largest u and v of the support parameters met so far.
struct QelFrFFSParamExtent {
  double uLow, vLow, uHigh, vHigh;
  QelFrFFSParamExtent();
  void Widen(const QelSurParam& param);
  double ExtentU() const { return uHigh > uLow ? uHigh - uLow : 0.0; }
  double ExtentV() const { return vHigh > vLow ? vHigh - vLow : 0.0; }
};

/// The working data of one pass of the chain engine. Arrays are indexed from 0: by chain position
/// k - 1 until the faces are gathered into fillets, by fillet afterwards; sections run through
/// the whole chain, face after face.
struct QelFrFFSChainWork {
  int nrFillets = 0;
  bool connectionsCover = false;
  int totalSections = 0;

  // The chain as this pass edits it: the engine's lists as the entry left them.
  QelRawCollint faceOrder, faceOrientations, connections;

  // Per chain position, then per fillet.
  std::vector<double> borderRatio;
  std::vector<QelSurLimits> faceLimits;
  std::vector<QelIsoParameter> isoType;
  std::vector<int> faceSide;
  std::vector<double> spineStart, spineLength, filletLength;
  std::vector<int> nbSections;
  std::vector<QelSurface*> supportSurface1, supportSurface2, degreeSurface1, degreeSurface2;
  std::vector<std::vector<double>> spineSamples;  ///< increasing, from 0 to 1
  std::vector<int> firstFace;                     ///< chain position, from 1
  std::vector<int> nbFaces;
  std::vector<int> firstSection;  ///< one more entry than positions
  std::vector<int> sameSupportPositions;
  std::vector<std::unique_ptr<QelFrFFSFilletEvaluator>> evaluators;
  std::vector<QelFrFFSParamExtent> faceExtent1, faceExtent2;
  std::vector<QelFrFFSParamExtent> supportExtent1, supportExtent2;  ///< by support index

  // Per fillet, after the concatenation.
  std::vector<std::vector<double>> filletKnots;
  std::vector<std::vector<int>> knotSection;     ///< from the fillet's first section
  std::vector<std::vector<int>> knotContinuity;  ///< for the interior knots

  // Per section.
  std::vector<std::unique_ptr<QelFrFNurbsMultiForm>> sections;
  std::vector<QelSurParam> supportParams1, supportParams2;
  std::vector<double> border0Params, border1Params, sectionParams;

  double sectionWidthRef = 1.0;
  int maxDegree1 = 0, maxDegree2 = 0;

  bool Reversed(int position) const {
    return position <= faceOrientations.Size() && faceOrientations[position] == -1;
  }
  /// The index in the engine's faces of the face at a chain position.
  int FaceIndex(int position) const {
    return position <= faceOrder.Size() ? faceOrder[position] : position;
  }
};

}  // namespace galvorn
