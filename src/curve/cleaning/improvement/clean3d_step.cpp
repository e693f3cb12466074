/*
 * Cleans the input chain part by part and joins the cleaned parts into _Result. A part may carry
 * an extra curve at either end, which serves the cleaner as context and is dropped again before
 * joining. The parts are taken in order, with `offset` marking where the current one starts in
 * _History, in which a curve flagged as new gets its index plus one.
 */
#include "curve/cleaning/improvement/clean3d_step.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "galvorn/curve/cleaning/cleaner/cleaner_v2.h"
#include "galvorn/curve/cleaning/improvement/chain_deletion.h"
#include "galvorn/curve/composite/composite_curve.h"
#include "galvorn/platform/base/error.h"
#include "galvorn/platform/base/output.h"
#include "galvorn/platform/base/report.h"
#include "galvorn/platform/geometry/factory.h"

namespace galvorn {

namespace utilities = QelCurvesImprovementUtilities;

QelFrFCompositeCurve* QelCurvesImprovementClean3D::CleanCCVPart(QelFrFCompositeCurve* part,
                                                                int start, int end, bool headWrap,
                                                                bool tailWrap, int offset) {
  const std::unique_ptr<QelCCVCleanerV2> cleaner(
      CreateCCVCleanerV2(_Factory, Configuration(), part, nullptr));
  if (!cleaner) return nullptr;
  QelFrFCompositeCurve* cleaned = nullptr;
  int contexts = 0;
  int head = 0;
  try {
    ConfigureCleaner(*cleaner);
    if (start != 0) {
      cleaner->SetFirstIsFixed();
      ++contexts;
      head = 1;
    }
    if (headWrap) {
      cleaner->SetFirstHasReducedInterval();
      ++contexts;
      head = 1;
    }
    if (end != 0) {
      cleaner->SetLastIsFixed();
      ++contexts;
    }
    if (tailWrap) {
      cleaner->SetLastHasReducedInterval();
      ++contexts;
    }
    cleaner->Run();
    cleaned = cleaner->GetCleanedCCV();
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << " QelCurvesImprovementClean3D ==>  Erreur Fatale!!!!!!!!\n";
    throw;
  }
  if (!cleaned) return nullptr;

  _MaxDeformationReached = std::max(_MaxDeformationReached, cleaner->GetMaxDeformation());
  // For a cleaned part of 5 curves with context at both ends, `contexts` is 2 and `head` is 1:
  // flags 1 to 3 belong to its own curves and go to _History from `offset`. At offset 4 a new
  // first curve is stored as 5; the plus one keeps it apart from the 0 of uncleaned parts.
  if (const int* flags = cleaner->GetNewCurveFlags()) {
    const int real = cleaned->GetNumberOfCurves() - contexts;
    for (int j = 0; j < real; ++j) {
      if (flags[j + head] != 0) _History[offset + j] = offset + j + 1;
    }
  }
  cleaner->GetFirstPointList(_FirstPoints.List());
  cleaner->GetSecondPointList(_SecondPoints.List());
  return cleaned;
}

// Returns 0 when done, but also when the factory, the input or the parts are missing. A part that
// fails returns its number, counted from 1, and a QelError is thrown on after the clean-up.
int QelCurvesImprovementClean3D::Run() {
  if (!_Factory || !_Input) {
    QelVyrnull();
    return 0;
  }
  const int partCount = ComputeCCVParts();
  if (partCount <= 0) {
    QelVyrOutput::GetOut() << "ERROR !! QelCurvesImprovementClean3D::Run : No CCVParts!! \n";
    QelVyrnull();
    return 0;
  }
  // The parts already cleaned, and the one in hand; on a failure the curves that their cleaners
  // made leave the factory with them.
  std::vector<QelFrFCompositeCurve*> cleanedParts;
  QelFrFCompositeCurve* current = nullptr;
  // `current` holds the chain in hand that is not yet in cleanedParts. It must follow every
  // replacement, or this would discard a chain already gone and miss the new one.
  auto giveUp = [&](int k) {
    if (current) cleanedParts.push_back(current);
    current = nullptr;
    DiscardChains(cleanedParts);
    ReleasePartsFrom(k + 1);
  };
  const int n = _Input->GetNumberOfCurves();
  int offset = 0;
  int k = 1;  // the part being cleaned
  try {
    for (; k <= partCount; ++k) {
      int toClean = 0;
      int start = 0;
      int end = 0;
      QelFrFCompositeCurve* part = GetCCVPart(k, toClean, start, end);
      if (!part) {
        giveUp(k);
        return k;
      }
      current = part;
      int m = part->GetNumberOfCurves();
      if (toClean == 0) {
        for (int j = offset; j < offset + m; ++j) _History[j] = 0;
        offset += m;
        cleanedParts.push_back(part);
        current = nullptr;
        continue;
      }
      // Values beyond the curve count mark a wrapped end: with 10 curves, a start of 11 or an end
      // of -11. They are then zeroed so that CleanCCVPart counts that end once.
      const bool headWrap = start > n;
      if (headWrap) start = 0;
      const bool tailWrap = end < -n;
      if (tailWrap) end = 0;
      start = std::max(start, 0);
      end = std::min(end, 0);

      QelFrFCompositeCurve* cleaned = CleanCCVPart(part, start, end, headWrap, tailWrap, offset);
      if (!cleaned) {
        giveUp(k);
        return k;
      }
      // The cleaner may give back the part itself, which must then stay.
      if (cleaned != part) Remove(part);
      current = cleaned;
      if (end != 0 || tailWrap) {
        cleaned = DropEndCurve(cleaned, cleaned->GetNumberOfCurves() - 1);
        current = cleaned;
        --m;
      }
      if (start != 0 || headWrap) {
        cleaned = DropEndCurve(cleaned, 0);
        current = cleaned;
        --m;
      }
      cleanedParts.push_back(cleaned);
      current = nullptr;
      // By now `m` counts the part's curves without the context ones, so `offset` lands on the
      // next part's first own curve.
      offset += m;
    }
  } catch (const QelError&) {
    QelVyrOutput::GetOut() << " QelCurvesImprovementClean3D:Run ==> Erreur Fatale !\n";
    giveUp(k);
    throw;
  }
  _Result = utilities::ConcatenateCCVs(static_cast<int>(cleanedParts.size()), cleanedParts.data(),
                                       Configuration());
  return 0;
}

}  // namespace galvorn
