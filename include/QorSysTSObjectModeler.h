/// @file
/// Umbrella header of the QorSysTSObjectModeler library: everything clients compile against.
#ifndef QORSYSTS_OBJECT_MODELER_H
#define QORSYSTS_OBJECT_MODELER_H

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSCreation.h"
#include "QorSysTSDiagnostics.h"
#include "QorSysTSExport.h"
#include "QorSysTSExtensions.h"
#include "QorSysTSGuid.h"
#include "QorSysTSInterface.h"
#include "QorSysTSMetaClass.h"
#include "QorSysTSPlatformTypes.h"
#include "QorSysTSPlugin.h"
#include "QorSysTSPtr.h"
#include "QorSysTSTie.h"
#include "QorSysTSVersion.h"

#endif  // QORSYSTS_OBJECT_MODELER_H
