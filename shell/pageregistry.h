// The page registry: every page family with the tab sheets it builds, how it
// is built and its connect step. The device kinds (shell/core/devicekinds.h)
// name a family; the main window builds a family when one of its tabs is
// first needed, or all of them at once.
#pragma once

#include "pages/connectstep.h"

#include <QList>
#include <QString>
#include <span>

class QObject;
class TShell;

// A tab sheet of a family: its number and its caption.
struct TPageTab {
    int n;
    const char *caption;
};

struct TPageFamilyEntry {
    const char *name;                          // as in TDeviceKind::family
    QList<TPageTab> tabs;                      // the tab sheets its pages use
    void (*build)(TShell &shell, QObject *owner);
    TConnectStep connect;                      // what a connect to one of its kinds does
};

std::span<const TPageFamilyEntry> PageFamilies();
const TPageFamilyEntry *FindPageFamily(const QString &name);
// The family that builds TabSheet n, nullptr for the Info page.
const TPageFamilyEntry *PageFamilyOfTab(int n);
// The caption of TabSheet n (1..40): the Info page's, or its family's.
QString TabCaption(int n);

// Builds every family into the shell's tab sheets (page objects owned by
// `owner`), in the registry's order.
void CreateAllPages(TShell &shell, QObject *owner);
