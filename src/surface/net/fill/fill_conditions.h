#pragma once

#include <vector>

#include "galvorn/platform/math/point.h"

namespace galvorn {

class QelMathTransformation;
struct NetFillData;

/// The conditions step of the net fill: it fills the control point grid row by row along U. The
/// row of a profile is the profile's own poles; every other row is a section of its neighbouring
/// profiles, taken into the moving frame of the reference guide at their own parameter, blended by
/// the mixing law, adapted to the guides, and put back with the frame at the row's parameter.
/// Sections live in frame coordinates; rows in the grid in world coordinates.
///
/// One object a run of the step: it owns the working rows, which go with it, also on an error.
class NetFillConditions {
 public:
  explicit NetFillConditions(NetFillData& data);

  /// The whole step, by fill mode.
  void ComputeConditions();

 private:
  /// Which section a single-section pass has: the next one before the first profile, the previous
  /// one after the last.
  enum class Pass { kBetween, kFirst, kLast };

  void AllocateConditionBuffers();
  void ComputeConditionsGeneral();
  void ComputeConditionsMode1();
  void ComputeConditionsMode2();
  void ComputeConditionsMode3();

  /// Before the first profile: the rows of the first single-section pass; closed along U, none,
  /// and the rank of the first profile is answered, where the closing rows end.
  int ComputeRowsBeforeFirstProfile();
  /// After the last profile: the closing rows up to `closingEnd` (closed along U, `firstSection`
  /// being the first profile's section), or the rows of the last single-section pass.
  void ComputeRowsAfterLastProfile(int closingEnd, const QelMathPoint* firstSection);

  void LoadProfileSection(int k);
  void ShiftSections();
  void ComputeEndRows(Pass pass);
  void ComputeInnerRows(int k);
  void ComputeClosingRows(int closingRank, const QelMathPoint* firstSection);
  /// Row `rank` at its Greville parameter: averaged across a junction of the reference guide's
  /// arcs, else plain.
  void ComputeRowAt(int k, int rank);
  /// Row `rank` at Greville parameter t, between profiles k − 1 and k.
  void ComputeRow(int k, int rank, double t);
  void ComputeClosingRow(int rank, double t, double period, const QelMathPoint* firstSection);
  void ComputeAveragedRow(int k, int rank, double t);

  /// What `ComputeRow` and `ComputeClosingRow` share. The closing row gives its own next section
  /// and its linear mixing value; other rows mix by the law of interval k.
  void ComputeOneRow(int k, int rank, double t, const QelMathPoint* next,
                     const double* closingValue);
  /// The mixed row of a row, by fill mode; answers the value it was blended with, 0 if none.
  double MixRow(int k, int rank, double t, const QelMathPoint* next, const double* closingValue);
  /// The guides' points of the rank, and their support normals and derivatives, into the frame.
  void TransformRank(const QelMathTransformation& toFrame, int rank);
  /// The end conditions of the row, mixed from the two sides and put back in world coordinates.
  void PlaceEndConditions(const QelMathTransformation& toWorld, int rank, double m);
  /// The end conditions of a profile's own row, from its support nodes.
  void SetProfileEndConditions(int profile, int rank);
  /// The rows computed without their final adaptation, adapted once the end conditions are
  /// control vectors.
  void ReadaptComputedRows();

  QelMathPoint* GridRow(int rank);

  NetFillData& _Data;
  /// s ε and the end of the first guide's parameters.
  double _ZeroLength = 0.0;
  double _LastBreakpoint = 0.0;
  // Working rows: V-count points each, the frame guide points nbGuides.
  std::vector<QelMathPoint> _PreviousSection, _NextSection;
  std::vector<QelMathPoint> _FrameGuidePoints;
  std::vector<QelMathPoint> _PreviousAdapted, _NextAdapted;
  std::vector<QelMathPoint> _MixedRow, _PlacedRow;
  int _PreviousRank = 0;
  int _NextRank = 0;
  Pass _Pass = Pass::kBetween;
  /// The next junction of the reference guide's arcs that the walk of the rows will meet.
  size_t _NextJunction = 0;
  /// Rows computed here (not a profile's own), for the last adaptation.
  std::vector<char> _Computed;
};

}  // namespace galvorn
