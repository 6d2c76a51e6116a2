#include "app/shell/main_window.h"

#include "app/shell/program_resources.h"
#include "platform/ui/application.h"

TFormMain::TFormMain() : TForm(ProgramWindowClass("TFormMain"), "FormMain") {
    if (TQuorvaneApplication* Application = TQuorvaneApplication::Instance())
        Application->SetExceptionHandler(
            [this](const std::exception& Error) { ApplicationEvents1Exception(Error); });
}

TFormMain::~TFormMain() {
    if (TQuorvaneApplication* Application = TQuorvaneApplication::Instance())
        Application->SetExceptionHandler({});
}
