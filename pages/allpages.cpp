/*
 * Creates each device page at startup, in a fixed order, by passing the shell and owner to each
 * page constructor or family factory. The results of new are not stored here.
 */
#include "pages/allpages.h"

#include "meters/en1434.h"
#include "meters/endys.h"
#include "meters/g20.h"
#include "meters/gmc.h"
#include "meters/nzr.h"
#include "meters/qmhm5.h"
#include "meters/falcon.h"
#include "meters/cma10.h"
#include "meters/ehz.h"
#include "meters/evo.h"
#include "meters/mbusw.h"
#include "meters/modularis.h"
#include "meters/sx642.h"
#include "meters/wzm.h"
#include "pages/m2w.h"
#include "pages/m4page.h"
#include "pages/optical.h"
#include "pages/pulse.h"
#include "pages/quenta4.h"
#include "pages/varo4.h"
#include "pages/csmbus.h"
#include "ui/shell.h"

#include <QObject>

void CreateAllPages(TShell &shell, QObject *owner)
{
    // One line per page family.
    new TEN1434Page(shell, owner);
    // Families with several tabs build them through their own CreateAll or Create function.
    CreateFalconPages(shell, owner);
    TM4Page::CreateAll(shell, owner);
    TPulsePage::CreateAll(shell, owner);
    TOpticalPage::CreateAll(shell, owner);
    CreateM2WPages(shell, owner);
    new TQuenta4Page(shell, owner);
    TVaro4Page::CreateAll(shell, owner);
    new TCsMbusPage(shell, owner);
    // Paired variants are built twice and told apart by the number or flag: Qmhm5 with 1 and 2,
    // G20 and Endys with false and true.
    new TQmhm5Page(shell, owner, 1);
    new TQmhm5Page(shell, owner, 2);
    new TNdwhPage(shell, owner);
    new TG20Page(shell, owner, false);
    new TG20Page(shell, owner, true);
    new TU118xPage(shell, owner);
    new TU1213Page(shell, owner);
    new TEndysPage(shell, owner, false);
    new TEndysPage(shell, owner, true);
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
