// Every name the shell uses to reach a page exists once all pages are built:
// the action controls EnableAllControls enables (each with its "<name>Click"
// handler), the handlers and decoders the connect dispatch calls, and the
// dialogs; and EnableAllControls leaves alone the buttons a page enables only
// when the device has what they do.
#include "shell/mainwindow.h"
#include "ui/controls.h"
#include "ui/msgbox.h"
#include "shell/tapplication.h"

#include <QAbstractButton>
#include <QDialog>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// The buttons that start a transaction on any page, plus the connect button.
QStringList ActionButtons()
{
    QStringList l;
    auto range = [&l](const QString &stem, const QString &suffix, int from, int to) {
        for (int i = from; i <= to; ++i)
            l << QStringLiteral("%1%2%3_Button").arg(stem, suffix).arg(i);
    };
    l << QStringLiteral("Verbindung_Button") << QStringLiteral("M2_Button") << QStringLiteral("M4_Button")
      << QStringLiteral("M24Man_Button") << QStringLiteral("ReadOpto_Button") << QStringLiteral("ReadOptok_Button")
      << QStringLiteral("ReadP1_Button") << QStringLiteral("ReadP2_Button");
    range(QStringLiteral("Read"), QStringLiteral("M4"), 1, 4);
    l << QStringLiteral("PWMRead_Button") << QStringLiteral("ReadWM21_Button") << QStringLiteral("ReadWM22_Button")
      << QStringLiteral("ReadNDWH_Button") << QStringLiteral("WriteOpto_Button") << QStringLiteral("WriteOptok_Button")
      << QStringLiteral("WriteP1_Button") << QStringLiteral("WriteP2_Button");
    range(QStringLiteral("Write"), QStringLiteral("M4"), 1, 4);
    l << QStringLiteral("PWMWrite_Button") << QStringLiteral("WriteWM21_Button") << QStringLiteral("WriteWM22_Button")
      << QStringLiteral("WriteNDWH_Button") << QStringLiteral("ODatenUpdate_Button")
      << QStringLiteral("OkDatenUpdate_Button") << QStringLiteral("IDOSSEnable_Button")
      << QStringLiteral("IDOkSSEnable_Button");
    range(QStringLiteral("Fre"), QStringLiteral("M4"), 1, 4);
    l << QStringLiteral("FreWM21_Button") << QStringLiteral("FreWM22_Button");
    range(QStringLiteral("PCAZP"), QStringLiteral("M4"), 1, 4);
    l << QStringLiteral("PCAZPWM_Button");
    range(QStringLiteral("SS"), QStringLiteral("M4"), 1, 4);
    l << QStringLiteral("SSWM21_Button") << QStringLiteral("SSWM22_Button");
    range(QStringLiteral("Read"), QStringLiteral("AD4"), 1, 4);
    range(QStringLiteral("Write"), QStringLiteral("AD4"), 1, 4);
    range(QStringLiteral("SS"), QStringLiteral("AD4"), 1, 4);
    const char *rest[] = {
        "ReadQu4", "WriteQu4", "SSQu4", "ReadSX642", "WriteSX642", "Get2WR4SX642", "PAdrWEN1434",
        "IDWEN1434", "MedWEN1434", "SNDNKEEN1434", "AppResEN1434", "ReadEN1434", "WriteEN1434",
        "ReadWZM", "WriteWZM", "ReadEIZM", "WriteEIZM", "ReadG20", "WriteG20", "ReadG20k", "WriteG20k",
        "FreMEW", "PCAZPMEW", "ReadMEW", "WriteMEW", "SktMEW", "SltMEW", "EraMEW", "MoMEW", "PCAZPEF",
        "ReadEF", "WriteEF", "SktEF", "SltEF", "EraEF", "MoEF", "ECEF", "PCAZPMod", "SSMod", "ReadMod",
        "WriteMod", "ReadGMC1", "WriteGMC1", "PCZGMC1", "FrGMC1", "ReadGMC2", "WriteGMC2", "PCZGMC2",
        "FrGMC2", "ReadCSMB", "WriteCSMB", "IDReqCSMB", "DatReqCSMB", "ReadEFMJ", "WriteEFMJ",
        "MoEFMJ", "EraEFMJ", "PCAZPEFMJ", "ECEFMJ", "SktEFMJ", "SltEFMJ", "ReadAN", "WriteAN", "SSAN",
        "SetModeAN", "ReadANI", "WriteANI", "SSANI", "SetModeANI", "Readcma10", "Writecma10",
        "HVcma10", "Lcdc", "Lcdt", "Delt", "ReadER500", "WriteER500", "ReadMal", "WriteMal", "MoMal",
        "PCAZPMal", "ReadQMHM51", "WriteQMHM51", "MoQMHM51", "ReadQMHM52", "WriteQMHM52",
        "MoQMHM52", "ReadMEVO", "WriteMEVO", "MoMEVO", "RalMEVO", "PCAZPMEVO", "ReadETF", "WriteETF",
        "Mo1ETF", "Mo2ETF", "DEETF"};
    for (const char *r : rest)
        l << QString::fromLatin1(r) + QStringLiteral("_Button");
    return l;
}

// Decoders the connect dispatch runs: TabSheet numbers, 100 + n for a page's
// second decoder (second telegram, other medium).
const QList<int> kConnectDecoders = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 115, 17, 18, 118, 19, 20, 21,
                                     22, 23, 24, 25, 125, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};

// Handlers the connect dispatch and the Info page call by name.
const QStringList kConnectHandlers = {"EN1434_ButtonClick",  "ReadEN1434_ButtonClick", "ReadEF_ButtonClick",
                                      "ReadER500_ButtonClick", "Readcma10_ButtonClick", "ReadEFMJ_ButtonClick"};

} // namespace

class TstPageNames : public QObject {
    Q_OBJECT
private slots:
    void everyNameExists();
    void enableAllLeavesDeviceButtons();
};

void TstPageNames::everyNameExists()
{
    QTemporaryDir dir;
    TMessageRecorder messages;
    std::unique_ptr<TForm1> form(CreateForms(dir.filePath(QStringLiteral("tessam.ini"))));

    QStringList missing;
    const auto check = [&](const QString &name, bool exists) {
        if (!exists)
            missing << name;
    };
    const auto button = [&](const QString &name) -> QAbstractButton * {
        if (auto *b = form->findChild<QAbstractButton *>(name))
            return b;
        for (int n = 3; n <= 5; ++n)
            if (QDialog *d = form->Form(n))
                if (auto *b = d->findChild<QAbstractButton *>(name))
                    return b;
        return nullptr;
    };

    for (const QString &name : ActionButtons()) {
        QAbstractButton *b = button(name);
        check(name, b && ctl::IsAction(b)
                        && (name == QLatin1String("Verbindung_Button") || form->HasHandler(name + QStringLiteral("Click"))));
    }
    // Every action control can be clicked by its handler's name.
    for (QAbstractButton *b : form->findChildren<QAbstractButton *>())
        if (ctl::IsAction(b) && b != form->Verbindung_Button)
            check(b->objectName() + QStringLiteral("Click"), form->HasHandler(b->objectName() + QStringLiteral("Click")));
    for (int n : kConnectDecoders)
        check(QStringLiteral("decoder %1").arg(n), form->HasDecoder(n));
    for (const QString &h : kConnectHandlers)
        check(h, form->HasHandler(h));
    for (int n = 3; n <= 5; ++n)
        QVERIFY(form->Form(n));

    if (!missing.isEmpty())
        QFAIL(qPrintable(QStringLiteral("missing: ") + missing.join(QStringLiteral(", "))));
}

void TstPageNames::enableAllLeavesDeviceButtons()
{
    QTemporaryDir dir;
    TMessageRecorder messages;
    std::unique_ptr<TForm1> form(CreateForms(dir.filePath(QStringLiteral("tessam.ini"))));
    const auto find = [&](const char *name) {
        auto *b = form->findChild<QAbstractButton *>(QString::fromLatin1(name));
        if (!b)
            qFatal("no button %s", name);
        return b;
    };
    // Buttons for what the device may not have (the ER500 has no monthly
    // values; an M4 port shows them only when it keeps them) stay disabled;
    // an action button a failure left disabled is enabled again.
    QAbstractButton *read = find("ReadM41_Button");
    read->setEnabled(false);
    form->EnableAllControls();
    QVERIFY(read->isEnabled());
    QVERIFY(!find("MoER500_Button")->isEnabled());
    QVERIFY(!find("ECER500_Button")->isEnabled());
    QVERIFY(!find("MWM41_Button")->isEnabled());
    QVERIFY(!find("EraMWM41_Button")->isEnabled());
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TstPageNames tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_pagenames.moc"
