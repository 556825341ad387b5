#include "pages/allpages.h"

#include "shell/shell.h"

#include <QObject>

void CreateAllPages(TShell &shell, QObject *owner)
{
    // One line per page family.
    (void)shell;
    (void)owner;
}
