#include "galvorn/core/replay/stream_factory.h"

#include <cstring>

#include "galvorn/platform/base/exported_function.h"

namespace galvorn {
namespace {

constexpr const char* kListedOperators[] = {
    "QelSmoothCurve",
    "QelFrFSmoothSpine",
    "QelTopSmoothSpine",
    "QelSweepCanonicSurfaceDetector",
    "QelCrvFittingToNurbsCrvCx2",
    "QelSurFittingToNurbsSurCx2",
    "QelFrFSmoothingOperCx2",
    "QelBreakSurface",
    "QelTwistDetectionOnSweep",
    "QelCrvVertexG2Modification",
    "QelSurVertexG2Modification",
    "QelCrvVertexSmoothing",
    "QelSurVertexSmoothing",
    "QelFrFSimilarCurve",
    "QelInterproxSurOne",
    "QelInterproxSur",
    "QelInterproxCrvOne",
    "QelExtrapolLaw",
    "QelLawEquationDistCrv",
    "QelLawEquationDistPCrvPCrv",
    "QelLawEquationDistLnCrvParamOnCrv",
    "QelCurvesImprovementCx2",
    "QelFrFConversionServicesToSplines",
};

class StreamFactoryTie : public QelTie<QelIVyrStreamFactory, QelFrFOpStreamFactory> {
 public:
  using QelTie::QelTie;

  const char* GetShortName() const override { return Target().GetShortName(); }
  bool GetRecording() const override { return Target().GetRecording(); }
  void SetRecording(bool recording) override { Target().SetRecording(recording); }
  bool GetReplaying() const override { return Target().GetReplaying(); }
  void SetReplaying(bool replaying) override { Target().SetReplaying(replaying); }
  const char* GetOperatorString() const override { return Target().GetOperatorString(); }
  void GetSharedlibOfOperator(const char* identifier, char*& name) override {
    Target().GetSharedlibOfOperator(identifier, name);
  }
  long GetAvailableOperators(QelListValQelString& identifiers) override {
    return Target().GetAvailableOperators(identifiers);
  }
  void WriteOperator(QelVyrOperator& op, short levelOfRuntime, short versionOfStream) override {
    Target().WriteOperator(op, levelOfRuntime, versionOfStream);
  }
  QelVyrOperator* ReadOperator(const QelVyrRecord& record) override {
    return Target().ReadOperator(record);
  }
  QelExtVyrReplay* GetVyrExtension() override { return Target().GetVyrExtension(); }
};

class CreatorTie : public QelTie<QelICreateInstance, QelFrFOpStreamFactoryCreate> {
 public:
  using QelTie::QelTie;

  long CreateInstance(void** instance) override { return Target().CreateInstance(instance); }
};

const QelFillDictionary kStreamFactoryEntry(QelFrFOpStreamFactory::MetaObject(),
                                            QelIVyrStreamFactory::MetaObject(),
                                            CreateTIEQelIVyrStreamFactoryQelFrFOpStreamFactory);
const QelFillDictionary kCreatorEntry(QelFrFOpStreamFactoryCreate::MetaObject(),
                                      QelICreateInstance::MetaObject(),
                                      CreateTIEQelICreateInstanceQelFrFOpStreamFactoryCreate);

}  // namespace

QelExtVyrReplay* QelFrFOpStreamFactory::ForRecording(short& levelOfRuntime, short& versionOfStream,
                                                     short level, short version) {
  levelOfRuntime = level;
  versionOfStream = version;
  return new QelFrFOpStreamFactory;
}

void QelFrFOpStreamFactory::GetSharedlibOfOperator(const char* /*identifier*/, char*& name) {
  GetGalvornOperatorsSharedlib(name);
}

long QelFrFOpStreamFactory::GetAvailableOperators(QelListValQelString& identifiers) {
  for (const char* identifier : kListedOperators) identifiers.Append(QelString(identifier));
  return kQelSuccess;
}

QelBaseUnknown* QelFrFOpStreamFactoryCreate::CreateItself() {
  return new QelFrFOpStreamFactoryCreate;
}

long QelFrFOpStreamFactoryCreate::CreateInstance(void** instance) {
  *instance = static_cast<QelBaseUnknown*>(new QelFrFOpStreamFactory);
  return kQelSuccess;
}

void GetGalvornOperatorsSharedlib(char*& name) {
  const std::size_t size = std::strlen(kQelOperatorsLibrary) + 1;
  name = new char[size];
  std::memcpy(name, kQelOperatorsLibrary, size);
}

QelBaseUnknown* CreateTIEQelIVyrStreamFactoryQelFrFOpStreamFactory(QelBaseUnknown* object,
                                                                   QelBaseUnknown* /*outer*/) {
  return StreamFactoryTie::Create<StreamFactoryTie>(object);
}

QelBaseUnknown* CreateTIEQelICreateInstanceQelFrFOpStreamFactoryCreate(QelBaseUnknown* object,
                                                                       QelBaseUnknown* /*outer*/) {
  return CreatorTie::Create<CreatorTie>(object, QelFrFOpStreamFactoryCreate::CreateItself);
}

}  // namespace galvorn
