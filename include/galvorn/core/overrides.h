#pragma once

namespace galvorn {

/// Process-wide overrides of default behaviours, named by the code that reads them. A reader keeps
/// its own behaviour while there is no current record, or its field holds the default.
struct QelFrFOpeZAP {
  bool sweepEngineFlag = false;
  int sweepEngineNumber = 0;
  bool lawUtilitiesFlag = false;
  bool mappingFlag = false;
  bool sweepMeshFlag = false;
  bool sweepResultFlag = false;
  bool biRailFlag = false;
  int sweepEngineValue = 0;
  bool compositeCurveFlag = false;
  int extruderNumber = 0;  ///< the extruder resets it when it finds it set
  bool extruderFlag = false;
  int interpolationNumber = 0;
  double combExtractionValue = -1.0;
  bool segmentProfileFlag = false;
};

/// Replaces the current record by one with the defaults, and answers it.
QelFrFOpeZAP* CreateFrFOpeZAP();

/// The current record, or null.
QelFrFOpeZAP* GetCurrentFrFOpeZAP();

/// Leaves no current record.
void DeleteCurrentFrFOpeZAP();

/// The sense in which a smoothing option is converted. Both sides use the same values.
enum QelFrFSmoothOptionConvert_ConvertType : int {
  QelFrFSmoothOptionToInternal = 0,
  QelFrFSmoothOptionToPublic = 1,
};

/// Answers the option as it is. One that is neither 0 nor 1 is reported.
int QelFrFSmoothOptionConverter(int option, QelFrFSmoothOptionConvert_ConvertType type);

}  // namespace galvorn
