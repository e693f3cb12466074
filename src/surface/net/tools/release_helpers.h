#pragma once

#include <unordered_set>
#include <utility>

namespace galvorn {

class QelCurve;
class QelFrFCCvParam;
class QelFrFCompositeCurve;
class QelGeoFactory;

/// How a net operator lets a chain go.
enum NetReleaseMode : int {
  /// Leave the chains alone: only the array goes.
  kNetKeepChains = 0,
  /// The chain's curves were made by the net operator: they leave the factory with the chain.
  kNetReleaseWithCurves = 1,
  /// The curves belong to someone else: only the chain goes.
  kNetReleaseChainOnly = 2,
};

/// Releases a chain, with its curves in mode 1 (the factory takes them back), and clears the
/// pointer. Null is accepted.
void ReleaseNetCCV(QelGeoFactory* factory, int mode, QelFrFCompositeCurve*& ccv);

/// The curves of a net operator's caller, which the operator never removes.
using NetCallerCurves = std::unordered_set<const QelCurve*>;

/// Releases a chain that a net tool replaces, and clears the pointer. Its curves that are not in
/// `callerCurves` were made for the family and leave the factory; without `callerCurves` they are
/// all the caller's, and only the chain goes. Null is accepted.
void RetireNetCCV(QelGeoFactory* factory, const NetCallerCurves* callerCurves,
                  QelFrFCompositeCurve*& ccv);

/// Releases the first n chains of a `new[]` array as `ReleaseNetCCV` does when mode is above 0,
/// none otherwise, then frees the array and clears the pointer.
void ReleaseNetCCVArray(QelGeoFactory* factory, int n, int mode, QelFrFCompositeCurve**& array);

/// Frees the first nRows rows of a row array (each a `new[]` array of positions, one per chain),
/// then the array itself, and clears the pointer.
void DeleteRowArray(int nRows, QelFrFCCvParam**& rows);

/// Deletes the first n objects of a `new[]` array through their virtual destructors, then the
/// array, and clears the pointer. Null entries are skipped.
template <class T>
void DeleteObjectArray(int n, T**& objects) {
  if (!objects) return;
  for (int i = 0; i < n; ++i) delete std::exchange(objects[i], nullptr);
  delete[] std::exchange(objects, nullptr);
}

}  // namespace galvorn
