/*
 * Registers the program's four resource bundles once, through a function-local static, the first
 * time any window asks ProgramWindowClass for its class name.
 */
#include "app/backoffice/program_resources.h"

#include <QtGlobal>

// Outside any namespace, as the resource initialisers require.
static void InitProgramResources() {
    static const bool Done = [] {
        Q_INIT_RESOURCE(shell_translations);
        Q_INIT_RESOURCE(backoffice_translations);
        Q_INIT_RESOURCE(frontdesk_translations);
        Q_INIT_RESOURCE(help_pages);
        return true;
    }();
    (void)Done;
}

QString ProgramWindowClass(const char* ClassName) {
    InitProgramResources();
    return QString::fromUtf8(ClassName);
}
