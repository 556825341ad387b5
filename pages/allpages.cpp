#include "pages/allpages.h"

#include "meters/en1434.h"
#include "pages/m4page.h"
#include "pages/quenta4.h"
#include "shell/shell.h"

#include <QObject>

void CreateAllPages(TShell &shell, QObject *owner)
{
    // One line per page family.
    new TEN1434Page(shell, owner);
    TM4Page::CreateAll(shell, owner);
    new TQuenta4Page(shell, owner);
    (void)shell;
    (void)owner;
}
