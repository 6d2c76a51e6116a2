// The main of the GUI test programs: the application object first (tests never open a real
// window: without a platform named, the offscreen one is used), the printing of reports as the
// program registers it, then the engine.

#include <gtest/gtest.h>

#include "engine/storage/tables/startup.h"
#include "platform/report_view/report_printing.h"
#include "platform/ui/application.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TQuorvaneApplication Application(argc, argv);
    InstallReportViewer();
    TSKNEngineScope Engine;
    return RUN_ALL_TESTS();
}
