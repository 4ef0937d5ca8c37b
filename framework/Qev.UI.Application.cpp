#include "framework/Qev.UI.Application.h"

#include "framework/Qev.EurekaLog.h"

TQevApplication::TQevApplication(int& argc, char** argv) : TQtApplication(argc, argv)
{
    TEurekaUtils::SetGuiApplication(true);
}

TQevApplication::~TQevApplication()
{
    TEurekaUtils::SetGuiApplication(false);
}
