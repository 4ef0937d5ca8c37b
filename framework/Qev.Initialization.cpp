#include "framework/Qev.Initialization.h"

#include "framework/Qev.CommandLine.h"
#include "framework/Qev.Debug.h"
#include "framework/Qev.EurekaLog.h"
#include "framework/Qev.Net.InternetUtils.h"
#include "framework/Qev.WindowsEventLog.h"
#include "framework/ThreadPool.h"
#include "framework/shell/Qev.FileOperations.h"
#include "platform/clock/Clock.h"
#include "platform/registry/RegistryStore.h"

void InitializeFramework()
{
    Clock::ReadLocalTimeZoneOnce();
    // The registry layer cannot call the framework: it hears of the event log here.
    RegistryStore::SetWarningHandler(
        [](const QString& message) { TWindowsEventLog::LogError(message, EVENTLOG_WARNING_TYPE); });
    TDebug::Initialize();
    TEurekaUtils::ConfigureOptions();
    InitializeInternet();
    CreateProcessThreadPool();
}

void FinalizeFramework()
{
    TFileOperation::FreeFileOperationPool();
    FreeProcessThreadPool();
    TDebug::Finalize();
}
