#include "pages/allpages.h"

#include "meters/en1434.h"
#include "meters/falcon.h"
#include "meters/cma10.h"
#include "meters/ehz.h"
#include "meters/evo.h"
#include "meters/mbusw.h"
#include "meters/modularis.h"
#include "meters/sx642.h"
#include "meters/wzm.h"
#include "pages/m4page.h"
#include "pages/quenta4.h"
#include "shell/shell.h"

#include <QObject>

void CreateAllPages(TShell &shell, QObject *owner)
{
    // One line per page family.
    new TEN1434Page(shell, owner);
    CreateFalconPages(shell, owner);
    TM4Page::CreateAll(shell, owner);
    new TQuenta4Page(shell, owner);
    new TSx642Page(shell, owner);
    new TWzmPage(shell, owner);
    new TEhzPage(shell, owner);
    new TModularisPage(shell, owner);
    new TCma10Page(shell, owner);
    new TMBusWPage(shell, owner);
    new TEvoPage(shell, owner);
    (void)shell;
    (void)owner;
}
