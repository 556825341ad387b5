/*
 * Holds the fixed table of page families, each pairing a family name with the numbered tab sheets
 * it fills, a builder that makes its pages and its connect step. The lookups all walk that table
 * in order: by family name, by tab number, and from a tab number to its caption. CreateAllPages
 * calls every builder in table order. Each number from 2 to 40 is listed exactly once, and tab 1,
 * the Info page, belongs to no family.
 */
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
    {"en1434", {{16, "EN&1434"}}, One<TEN1434Page>, ConnectUnknown},
    {"falcon", {{27, "Falcon"}, {22, "TMP-A"}, {32, "ER500"}, {36, "TMP-F"}, {37, "FALCON MJ"}}, CreateFalconPages, ConnectFalcon},
    {"m4", {{5, "M4 Port&1"}, {6, "M4 Port&2"}, {7, "M4 Port&3"}, {8, "M4 Port&4"}}, TM4Page::CreateAll, ConnectM4},
    {"pulse", {{3, "Pulse &1"}, {4, "Pulse &2"}}, TPulsePage::CreateAll, ConnectShowAndDecode},
    {"optical", {{2, "&Heat meter"}, {19, "&Cooling"}}, TOpticalPage::CreateAll, ConnectOptical},
    {"m2w", {{38, "M2W"}, {39, "M2W Port&1"}, {40, "M2W Port&2"}}, CreateM2WPages, ConnectM2W},
    {"quenta4", {{14, "Quenta&4"}}, One<TQuenta4Page>, ConnectShowAndDecode},
    {"varo4", {{10, "Varo4 Port&1"}, {11, "Varo4 Port&2"}, {12, "Varo4 Port&3"}, {13, "Varo4 Port&4"}}, TVaro4Page::CreateAll, ConnectVaro4},
    {"csmbus", {{26, "CS/M-Bus"}}, One<TCsMbusPage>, ConnectShowAndDecode},
    {"qmhm5", {{33, "QMHM5-1"}, {34, "QMHM5-2"}}, [](TShell &s, QObject *o) { new TQmhm5Page(s, o, 1); new TQmhm5Page(s, o, 2); }, ConnectQmhm5},
    {"nzr", {{9, "ND&WH"}}, One<TNdwhPage>, ConnectShowAndDecode},
    {"g20", {{20, "&G20 Heat"}, {21, "&Cooling"}}, [](TShell &s, QObject *o) { new TG20Page(s, o, false); new TG20Page(s, o, true); }, ConnectG20},
    {"gmc", {{24, "GMC-I U118x"}, {25, "GMCI-U12/13"}}, [](TShell &s, QObject *o) { new TU118xPage(s, o); new TU1213Page(s, o); }, ConnectGmc},
    {"endys", {{28, "ENDYS AN"}, {29, "ENDYS ANI"}}, [](TShell &s, QObject *o) { new TEndysPage(s, o, false); new TEndysPage(s, o, true); }, ConnectShowAndDecode},
    {"sx642", {{15, "SX&642"}}, One<TSx642Page>, ConnectSx642},
    {"wzm", {{17, "&WZ M-Bus"}}, One<TWzmPage>, ConnectShowAndDecode},
    {"ehz", {{18, "EH&Z M-Bus"}}, One<TEhzPage>, ConnectEhz},
    {"modularis", {{23, "Mod&ularis"}}, One<TModularisPage>, ConnectShowAndDecode},
    {"cma10", {{30, "cma10/20"}}, One<TCma10Page>, ConnectCma10},
    {"mbusw", {{31, "MBusW"}}, One<TMBusWPage>, ConnectMBusW},
    {"evo", {{35, "M-Bus Evo"}}, One<TEvoPage>, ConnectShowAndDecode},
};

} // namespace

// The span views a namespace-scope array, so it stays valid for the whole run.
std::span<const TPageFamilyEntry> PageFamilies() { return kFamilies; }

// Exact, case-sensitive match against the family names. An unknown or empty name gives nullptr.
const TPageFamilyEntry *FindPageFamily(const QString &name)
{
    for (const TPageFamilyEntry &f : kFamilies)
        if (name == QLatin1String(f.name))
            return &f;
    return nullptr;
}

// Because each tab number from 2 to 40 appears in exactly one family, the first match is the only
// one. Tab 1 and any number outside 2..40 give nullptr.
const TPageFamilyEntry *PageFamilyOfTab(int n)
{
    for (const TPageFamilyEntry &f : kFamilies)
        for (const TPageTab &t : f.tabs)
            if (t.n == n)
                return &f;
    return nullptr;
}

// The '&' in a caption marks the keyboard mnemonic. Captions need not be unique: TabCaption(19)
// and TabCaption(21) both return "&Cooling".
QString TabCaption(int n)
{
    if (n == 1)
        return QStringLiteral("In&fo");
    // Finds the owning family first and then scans only its tabs for the caption. With no family,
    // an empty QString comes back.
    if (const TPageFamilyEntry *f = PageFamilyOfTab(n))
        for (const TPageTab &t : f->tabs)
            if (t.n == n)
                return QString::fromUtf8(t.caption);
    return QString();
}

// Runs each builder once per call. The pages it creates are handed `owner`, and nothing here keeps
// a pointer to them.
void CreateAllPages(TShell &shell, QObject *owner)
{
    for (const TPageFamilyEntry &f : kFamilies)
        f.build(shell, owner);
}
