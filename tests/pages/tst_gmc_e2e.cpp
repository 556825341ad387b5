// GMC-I U118x and U12/13 end to end through the simulated meters: connect,
// read (both U12/13 telegrams), write with the time fields unlocked, freeze,
// PC clock, input errors.
#include "meters/gmc.h"
#include "codec/separators.h"
#include "sim/gmcdevice.h"
#include "support/pagefixture.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

// Each slot builds its own PageFixture with a simulated meter, so no meter state carries over
// between slots; only the separators and the test clock are shared, and cleanup resets the clock.
class TstGmcE2e : public QObject {
    Q_OBJECT
private slots:
    // Fixes the decimal and time separators before any slot runs, since every expected text here,
    // such as "1234.567" or "16.04.26_10:20", is written with '.' and ':'.
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    // Clears the clock function set with SetClockForTests after every slot, so the fixed PC time
    // of one test cannot reach the next.
    void cleanup() { TPageFamily::SetClockForTests({}); }
    void u118xConnectWriteFreeze();
    void u1213Connect_data();
    void u1213Connect();
    void u1213ReadWrite();
    void u1213Freeze();
    void writeReadsBack_data();
    void writeReadsBack();
    void inputErrors_data();
    void inputErrors();
};

void TstGmcE2e::u118xConnectWriteFreeze()
{
    PageFixture fx({QStringLiteral("u118x:address=32,time=2026-03-15T13:45,mode=5")});
    fx.connectAt("32");
    QCOMPARE(fx.captions(), QStringList());
    QVERIFY(fx.form().PageControl1->isTabVisible(23));
    QCOMPARE(fx.text("Typ_Edit"), QStringLiteral("GMC-I U118x"));
    QCOMPARE(fx.text("EBGMC1_MaskEdit"), QStringLiteral("1234.567"));
    // Both checks together show that the time fields start locked after a connect: the checkbox is
    // off and the edit is disabled.
    QVERIFY(!fx.find<QWidget>("AZPGMC1_MaskEdit")->isEnabled());
    QVERIFY(!fx.checked("ZPENAGMC1_CheckBox"));

    // Unlock, take the PC clock, set the next due date and write.
    fx.click("ZPENAGMC1_CheckBox");
    QVERIFY(fx.find<QWidget>("AZPGMC1_MaskEdit")->isEnabled());
    // The test clock returns 16.04.2026 10:20, so the PC clock button must fill in exactly
    // "16.04.26_10:20" in the day.month.year_hour:minute layout.
    TPageFamily::SetClockForTests([] { return QDateTime(QDate(2026, 4, 16), QTime(10, 20)); });
    fx.click("PCZGMC1_Button");
    QCOMPARE(fx.text("AZPGMC1_MaskEdit"), QStringLiteral("16.04.26_10:20"));
    fx.set("NStGMC1_MaskEdit", "30.06.26_00:00");
    // Dropping what the connect sent leaves only the write's frames for sndUdData.
    fx.clearSent();
    fx.click("WriteGMC1_Button");
    QCOMPARE(fx.captions(), QStringList());
    // The whole write is one SND_UD. Its first nine bytes are the same as in the locked write
    // below, and the rest is present only because the time fields were unlocked.
    QCOMPARE(fx.sndUdData(), QStringList{"01 7A 20 0C 79 01 00 80 11 04 6D 14 0A 50 34 44 6D 00 00 5E 36"});
    auto *dev = fx.device<sim::U118xDevice>(0);
    // The simulated meter's own clock and due date prove that the written time records were
    // applied, not just sent.
    QCOMPARE(dev->clock.now(), QDateTime(QDate(2026, 4, 16), QTime(10, 20)));
    QCOMPARE(dev->nextDue, QDateTime(QDate(2026, 6, 30), QTime(0, 0)));

    // Locked again: the time is not written.
    fx.click("ReadGMC1_Button");
    // Reading again locks the time fields and unchecks the checkbox the test ticked above.
    QVERIFY(!fx.checked("ZPENAGMC1_CheckBox"));
    fx.clearSent();
    fx.click("WriteGMC1_Button");
    // While locked, the write stops after those nine leading bytes, so neither the clock nor the
    // next due date reaches the meter.
    QCOMPARE(fx.sndUdData(), QStringList{"01 7A 20 0C 79 01 00 80 11"});

    fx.clearSent();
    fx.click("FrGMC1_Button");
    // One press gives one freeze, and the meter copies its current input energy into the due-date
    // value.
    QCOMPARE(dev->freezes, 1);
    QCOMPARE(dev->dueEnergyIn, dev->energyIn);
    const QStringList sent = fx.sent();
    QCOMPARE(sent.size(), 1);
    // sent() holds whole frames as spaced hex, so element 6 of the split is the seventh byte;
    // value() returns an empty string for a shorter frame, which fails the compare instead of
    // crashing.
    QCOMPARE(sent.first().split(QLatin1Char(' ')).value(6), QStringLiteral("54")); // CI 0x54, no data
}

void TstGmcE2e::u1213Connect_data()
{
    QTest::addColumn<QString>("telegram");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QString>("radio");
    // The meter starts with the telegram named in the first column. The connect sends both switch
    // payloads, the opposite one first and the starting one last, and the radio button for the
    // starting telegram ends up checked.
    QTest::newRow("long first") << "long" << QStringList{"48 7E", "08 7E"} << "LongGMC2_RadioButton";
    QTest::newRow("short first") << "short" << QStringList{"08 7E", "48 7E"} << "ShortGMC2_RadioButton";
}

void TstGmcE2e::u1213Connect()
{
    QFETCH(QString, telegram);
    QFETCH(QStringList, switches);
    QFETCH(QString, radio);
    PageFixture fx({QStringLiteral("u1213:address=33,time=2026-03-15T13:45,telegram=") + telegram});
    fx.connectAt("33");
    QCOMPARE(fx.captions(), QStringList());
    QVERIFY(fx.form().PageControl1->isTabVisible(24));
    QCOMPARE(fx.text("Typ_Edit"), QStringLiteral("GMC-I U12/3"));
    QCOMPARE(fx.sndUdData(), switches);
    QVERIFY(fx.checked(radio));
    QCOMPARE(fx.text("EGMC2_StaticText"), QStringLiteral("1234.56 kWh"));
    QCOMPARE(fx.text("StEGMC2_StaticText"), QStringLiteral("1000.00 kWh"));
    QCOMPARE(fx.text("TypGMC2_StaticText"), QStringLiteral("U1287"));
    QCOMPARE(fx.text("AZPGMC2_MaskEdit"), QStringLiteral("15.03.26_13:45"));
    QVERIFY(!fx.find<QWidget>("AZPGMC2_MaskEdit")->isEnabled());
    QVERIFY(!fx.find<QWidget>("NStGMC2_MaskEdit")->isEnabled());
    // Compared with the starting telegram, this shows that the connect's probing leaves the meter
    // on the telegram it had.
    QCOMPARE(fx.device<sim::U1213Device>(0)->longTelegram, telegram == "long");
}

void TstGmcE2e::u1213ReadWrite()
{
    PageFixture fx({QStringLiteral("u1213:address=33,big=1,time=2026-03-15T13:45,telegram=short")});
    fx.connectAt("33");
    auto *dev = fx.device<sim::U1213Device>(0);
    // These are changed behind the page after the connect. With big=1, 99 and 42 show as "9.9 MWh"
    // and "4.2 MWh", while writeReadsBack shows 99 without big=1 as "0.99 kWh".
    dev->energy = 99;
    dev->dueEnergy = 42;
    fx.clearSent();
    fx.click("ReadGMC2_Button");
    QCOMPARE(fx.captions(), QStringList());
    // The read sends both switches too, ending with "48 7E", the payload that leaves this meter on
    // its short telegram.
    QCOMPARE(fx.sndUdData(), (QStringList{"08 7E", "48 7E"}));
    QCOMPARE(fx.text("EGMC2_StaticText"), QStringLiteral("9.9 MWh"));
    QCOMPARE(fx.text("StEGMC2_StaticText"), QStringLiteral("4.2 MWh"));
    QVERIFY(!dev->longTelegram);

    // Unlock both time fields, choose the long telegram and write.
    fx.click("AZPGMC2_CheckBox");
    // Each time field has its own checkbox on this page, so both must be ticked for both time
    // records to be written.
    fx.click("NStGMC2_CheckBox");
    fx.set("AZPGMC2_MaskEdit", "16.04.26_10:20");
    fx.set("NStGMC2_MaskEdit", "30.06.26_00:00");
    fx.click("LongGMC2_RadioButton");
    fx.clearSent();
    fx.click("WriteGMC2_Button");
    QCOMPARE(fx.captions(), QStringList());
    // The single SND_UD ends with "08 7E", the payload the connect also uses to select the long
    // telegram, placed after the unlocked time records.
    QCOMPARE(fx.sndUdData(),
             QStringList{"01 7A 21 0C 79 01 00 13 12 04 6D 14 0A 50 34 44 ED 7E 00 00 5E 36 08 7E"});
    QVERIFY(dev->longTelegram);
    QCOMPARE(dev->clock.now(), QDateTime(QDate(2026, 4, 16), QTime(10, 20)));
    QCOMPARE(dev->nextDue, QDateTime(QDate(2026, 6, 30), QTime(0, 0)));
}

void TstGmcE2e::u1213Freeze()
{
    PageFixture fx({QStringLiteral("u1213:address=33")});
    fx.connectAt("33");
    fx.clearSent();
    fx.click("FrGMC2_Button");
    QCOMPARE(fx.device<sim::U1213Device>(0)->freezes, 1);
    QCOMPARE(fx.captions(), QStringList());
}

// "Autom. readout": the page's Read follows its Write and shows the meter's
// values of now (energy changed behind the page's back) and the written ID.
void TstGmcE2e::writeReadsBack_data()
{
    // The page column is the suffix that every widget name of that page ends with, so one test
    // body drives both pages.
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("energyField");
    QTest::addColumn<QString>("energy");
    // The energy column is the text that raw value 99 must show after the write's read-back:
    // "0.099" in the U118x field and "0.99 kWh" in the U12/13 text.
    QTest::newRow("U118x") << "u118x:address=32" << "32" << "GMC1" << "EBGMC1_MaskEdit" << "0.099";
    QTest::newRow("U12/13") << "u1213:address=33" << "33" << "GMC2" << "EGMC2_StaticText" << "0.99 kWh";
}

void TstGmcE2e::writeReadsBack()
{
    QFETCH(QString, device);
    QFETCH(QString, address);
    QFETCH(QString, page);
    QFETCH(QString, energyField);
    QFETCH(QString, energy);
    PageFixture fx({device});
    fx.connectAt(address);
    // The energy is changed in the simulator only, so the page can show 99 only by reading after
    // its write.
    if (page == "GMC1")
        fx.device<sim::U118xDevice>(0)->energyIn = 99;
    else
        fx.device<sim::U1213Device>(0)->energy = 99;
    fx.find<QCheckBox>("RAW_CheckBox")->setChecked(true);
    fx.set("ID" + page + "_MaskEdit", "12345678");
    fx.clearSent();
    fx.click("Write" + page + "_Button");
    QCOMPARE(fx.captions(), QStringList());
    // The typed ID 12345678 leaves as its digit pairs in reverse order after "0C 79". value(0) is
    // empty if nothing was sent, and the failure message prints the data that was checked.
    QVERIFY2(fx.sndUdData().value(0).contains("0C 79 78 56 34 12"), qPrintable(fx.sndUdData().value(0)));
    QCOMPARE(fx.text(energyField), energy);
    QCOMPARE(fx.text("ID" + page + "_MaskEdit"), QStringLiteral("12345678"));
    // The address field is compared, trimmed, with the address the page connected at.
    QCOMPARE(fx.text("PAdr" + page + "_MaskEdit").trimmed(), address);
}

void TstGmcE2e::inputErrors_data()
{
    QTest::addColumn<QString>("unlock");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    // An empty unlock column means the field is always editable. The two time fields need their
    // checkbox ticked first, or the bad value would never be checked.
    QTest::newRow("address 251") << "" << "PAdrGMC2_MaskEdit" << "251" << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("ID blank") << "" << "IDGMC2_MaskEdit" << "" << "Empty ID number!";
    QTest::newRow("clock empty") << "AZPGMC2_CheckBox" << "AZPGMC2_MaskEdit" << "" << "Invalid or empty current timepoint!";
    // "01.13.26_10:00" names month 13, so it fails as invalid rather than as empty.
    QTest::newRow("clock month 13") << "AZPGMC2_CheckBox" << "AZPGMC2_MaskEdit" << "01.13.26_10:00"
                                    << "Invalid or empty current timepoint!";
    QTest::newRow("next due empty") << "NStGMC2_CheckBox" << "NStGMC2_MaskEdit" << "" << "Invalid or empty next due-date!";
}

void TstGmcE2e::inputErrors()
{
    QFETCH(QString, unlock);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    PageFixture fx({QStringLiteral("u1213:address=33")});
    fx.show();
    fx.connectAt("33");
    // Taking the messages discards anything the connect raised, leaving only the write's error for
    // expectInputError.
    fx.messages.take();
    if (!unlock.isEmpty())
        fx.click(unlock);
    fx.set(field, value);
    fx.clearSent();
    fx.click("WriteGMC2_Button");
    // expectInputError checks the message text together with the field it names.
    fx.expectInputError(field, message);
}

QTEST_MAIN(TstGmcE2e)
#include "tst_gmc_e2e.moc"
