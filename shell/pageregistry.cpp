#include "shell/pageregistry.h"

#include "meters/cma10.h"
#include "meters/ehz.h"
#include "meters/en1434.h"
#include "meters/endys.h"
#include "meters/evo.h"
#include "meters/falcon.h"
#include "meters/g20.h"
#include "meters/gmc.h"
#include "meters/mbusw.h"
#include "meters/modularis.h"
#include "meters/nzr.h"
#include "meters/qmhm5.h"
#include "meters/sx642.h"
#include "meters/wzm.h"
#include "pages/csmbus.h"
#include "pages/m2w.h"
#include "pages/m4page.h"
#include "pages/optical.h"
#include "pages/pulse.h"
#include "pages/quenta4.h"
#include "pages/varo4.h"

#include <QObject>

namespace {

// A family of one page.
template <typename Page> void One(TShell &shell, QObject *owner) { new Page(shell, owner); }

// One line per page family.
const TPageFamilyEntry kFamilies[] = {
    {"en1434", {16}, One<TEN1434Page>, ConnectUnknown},
    {"falcon", {27, 22, 32, 36, 37}, CreateFalconPages, ConnectFalcon},
    {"m4", {5, 6, 7, 8}, TM4Page::CreateAll, ConnectM4},
    {"pulse", {3, 4}, TPulsePage::CreateAll, ConnectShowAndDecode},
    {"optical", {2, 19}, TOpticalPage::CreateAll, ConnectOptical},
    {"m2w", {38, 39, 40}, CreateM2WPages, ConnectM2W},
    {"quenta4", {14}, One<TQuenta4Page>, ConnectShowAndDecode},
    {"varo4", {10, 11, 12, 13}, TVaro4Page::CreateAll, ConnectVaro4},
    {"csmbus", {26}, One<TCsMbusPage>, ConnectShowAndDecode},
    {"qmhm5", {33, 34}, [](TShell &s, QObject *o) { new TQmhm5Page(s, o, 1); new TQmhm5Page(s, o, 2); }, ConnectQmhm5},
    {"nzr", {9}, One<TNdwhPage>, ConnectShowAndDecode},
    {"g20", {20, 21}, [](TShell &s, QObject *o) { new TG20Page(s, o, false); new TG20Page(s, o, true); }, ConnectG20},
    {"gmc", {24, 25}, [](TShell &s, QObject *o) { new TU118xPage(s, o); new TU1213Page(s, o); }, ConnectGmc},
    {"endys", {28, 29}, [](TShell &s, QObject *o) { new TEndysPage(s, o, false); new TEndysPage(s, o, true); }, ConnectShowAndDecode},
    {"sx642", {15}, One<TSx642Page>, ConnectSx642},
    {"wzm", {17}, One<TWzmPage>, ConnectShowAndDecode},
    {"ehz", {18}, One<TEhzPage>, ConnectEhz},
    {"modularis", {23}, One<TModularisPage>, ConnectShowAndDecode},
    {"cma10", {30}, One<TCma10Page>, ConnectCma10},
    {"mbusw", {31}, One<TMBusWPage>, ConnectMBusW},
    {"evo", {35}, One<TEvoPage>, ConnectShowAndDecode},
};

} // namespace

std::span<const TPageFamilyEntry> PageFamilies() { return kFamilies; }

const TPageFamilyEntry *FindPageFamily(const QString &name)
{
    for (const TPageFamilyEntry &f : kFamilies)
        if (name == QLatin1String(f.name))
            return &f;
    return nullptr;
}

const TPageFamilyEntry *PageFamilyOfTab(int n)
{
    for (const TPageFamilyEntry &f : kFamilies)
        if (f.tabs.contains(n))
            return &f;
    return nullptr;
}

void CreateAllPages(TShell &shell, QObject *owner)
{
    for (const TPageFamilyEntry &f : kFamilies)
        f.build(shell, owner);
}
