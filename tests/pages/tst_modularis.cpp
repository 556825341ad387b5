// Modularis page: the decoder on golden telegrams, the medium list, then end
// to end through the simulated meter (connect, write with read-back, clock and
// due dates only when unlocked, input errors, write protection).
#include "meters/modularis.h"
#include "codec/answerview.h"
#include "codec/separators.h"
#include "pages/pagebase.h"
#include "shell/tapplication.h"
#include "sim/modularisdevice.h"
#include "support/pagefixture.h"
#include "support/telegrams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

// The decoder and medium cases work on files and functions only. The rest drive the page through
// PageFixture against a simulated Modularis device.
class TstModularis : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void decode_data();
    void decode();
    void medium_data();
    void medium();

    void connectLocksTimeFields();
    void writeWithReadBack();
    void writeClockAndDatesWhenUnlocked();
    void inputErrors_data();
    void inputErrors();
    void writeProtect();
    void pcClockButtons_data();
    void pcClockButtons();
};

void TstModularis::decode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("texts"); // PAdr, ID, ZSt, AZP, St, StZSt, NSt, Fab, Wert, Status
    QTest::addColumn<int>("medium");
    QTest::addColumn<QString>("boxes");     // SS, Eerr, Gerr, Comerr, Manip
    // Hot water is combo index 0. The boxes "11000" set write protection and the EEPROM error,
    // matching status "22".
    QTest::newRow("hot water, write protection and EEPROM error")
        << "modularis/hotwater.hex"
        << QStringList{"17",       "17000001", "12345678", "15.03.26_13:45", "31.12.25",
                       "12000000", "31.12.26", "98765432", "1000",           "22"}
        << 0 << "11000";
    // The fabrication number "A0001234" keeps its hex digit. Medium index 2 is cold water.
    QTest::newRow("cold water, hex digit in the fabrication number")
        << "modularis/coldwater.hex"
        << QStringList{"3", "17000002", "00000042", "01.01.26_00:00", "01.01.26", "00000000", "01.01.27", "A0001234", "1", "58"}
        << 2 << "00111";
}

void TstModularis::decode()
{
    QFETCH(QString, file);
    QFETCH(QStringList, texts);
    QFETCH(int, medium);
    QFETCH(QString, boxes);
    const QByteArray frame = tg::Load(file);
    QVERIFY(!frame.isEmpty());
    const AnswerView a(frame);
    const TRows r = modularis::Decode(a, TLinkHeader::FromFrame(a));
    const char *names[] = {"PAdrMod_MaskEdit",  "IDMod_MaskEdit", "ZStMod_MaskEdit", "AZPMod_MaskEdit",
                           "StMod_MaskEdit",    "StZStMod_MaskEdit", "NStMod_MaskEdit", "FabMod_MaskEdit",
                           "WertMod_MaskEdit",  "StatusMod_Edit"};
    for (int i = 0; i < 10; ++i)
        QCOMPARE(r.value(QString::fromLatin1(names[i]))->toString(), texts[i]);
    QCOMPARE(r.value("MedMod_ComboBox", TProp::Index)->toInt(), medium);
    QString b;
    for (const char *n : {"SSMod_CheckBox", "EerrMod_CheckBox", "GerrMod_CheckBox", "ComerrMod_CheckBox", "ManipMod_CheckBox"})
        b += r.value(QString::fromLatin1(n), TProp::Checked)->toBool() ? '1' : '0';
    QCOMPARE(b, boxes);
    // For both telegrams the decoder leaves the unlock box unchecked and the four time fields
    // disabled, whatever the telegram holds.
    QCOMPARE(r.value("ZPenaMod_CheckBox", TProp::Checked)->toBool(), false);
    for (const char *n : {"AZPMod_MaskEdit", "StMod_MaskEdit", "StZStMod_MaskEdit", "NStMod_MaskEdit"})
        QCOMPARE(r.value(QString::fromLatin1(n), TProp::Enabled)->toBool(), false);
}

// Maps a received medium byte to a combo index and the index back to the byte written. 0x04 and
// 0x17 both show as water (index 1) and are written back as 0x07, so the round trip is not an
// identity for them.
void TstModularis::medium_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("written");
    QTest::newRow("0x06 hot water") << 0x06 << 0 << 0x06;
    QTest::newRow("0x07 water") << 0x07 << 1 << 0x07;
    QTest::newRow("0x16 cold water") << 0x16 << 2 << 0x16;
    QTest::newRow("0x04 shows water") << 0x04 << 1 << 0x07;
    QTest::newRow("0x17 shows water") << 0x17 << 1 << 0x07;
}

void TstModularis::medium()
{
    QFETCH(int, byte);
    QFETCH(int, index);
    QFETCH(int, written);
    QCOMPARE(modularis::MediumIndex(uint8_t(byte)), index);
    QCOMPARE(int(modularis::MediumByte(index)), written);
}

// The time fields stay disabled until ZPenaMod is checked. Even unlocked, the due-date counter
// field StZStMod stays disabled.
void TstModularis::connectLocksTimeFields()
{
    PageFixture fx({QStringLiteral("modularis:address=141")});
    fx.connectAt(QStringLiteral("141"));
    QCOMPARE(fx.form().Typ_Edit->text(), QStringLiteral("Modularis"));
    QCOMPARE(fx.text("ZStMod_MaskEdit"), QStringLiteral("12345678"));
    QCOMPARE(fx.text("AZPMod_MaskEdit"), QStringLiteral("15.03.26_13:45"));
    QCOMPARE(fx.find<QComboBox>("MedMod_ComboBox")->currentText(), QStringLiteral("Hot water"));
    QVERIFY(!fx.find<QLineEdit>("AZPMod_MaskEdit")->isEnabled());
    fx.find<QCheckBox>("ZPenaMod_CheckBox")->setChecked(true);
    QVERIFY(fx.find<QLineEdit>("AZPMod_MaskEdit")->isEnabled());
    QVERIFY(fx.find<QLineEdit>("StMod_MaskEdit")->isEnabled());
    QVERIFY(fx.find<QLineEdit>("NStMod_MaskEdit")->isEnabled());
    QVERIFY(!fx.find<QLineEdit>("StZStMod_MaskEdit")->isEnabled());
}

// Without the unlock box the write frame is shorter than the unlocked one in the next case.
void TstModularis::writeWithReadBack()
{
    PageFixture fx({QStringLiteral("modularis:address=141")});
    fx.connectAt(QStringLiteral("254"));
    fx.form().RAW_CheckBox->setChecked(true);
    fx.set("PAdrMod_MaskEdit", "142");
    fx.set("ZStMod_MaskEdit", "100");
    fx.find<QComboBox>("MedMod_ComboBox")->setCurrentIndex(2);
    fx.clearSent();
    fx.click("WriteMod_Button");
    // Combo index 2 must be sent, and then stored on the device, as medium byte 0x16 per
    // MediumByte.
    QCOMPARE(fx.sndUdData().value(0), QStringLiteral("01 7A 8E 07 79 01 00 00 17 FF FF FF 16 44 13 00 01 00 00"));
    auto *d = fx.device<sim::ModularisDevice>(0);
    QCOMPARE(int(d->address), 142);
    QCOMPARE(d->counter, 100u);
    QCOMPARE(int(d->medium), 0x16);
    QCOMPARE(fx.text("ZStMod_MaskEdit"), QStringLiteral("00000100"));
    // After the read-back the combo shows the medium read from the device.
    QCOMPARE(fx.find<QComboBox>("MedMod_ComboBox")->currentText(), QStringLiteral("Cold water"));
}

// With the box unlocked, the write sends the clock and both due dates as well. The device then
// holds them as full dates.
void TstModularis::writeClockAndDatesWhenUnlocked()
{
    PageFixture fx({QStringLiteral("modularis:address=141")});
    fx.connectAt(QStringLiteral("141"));
    fx.find<QCheckBox>("ZPenaMod_CheckBox")->setChecked(true);
    fx.set("AZPMod_MaskEdit", "15.06.08_13:45");
    fx.set("StMod_MaskEdit", "31.12.99");
    fx.set("NStMod_MaskEdit", "01.01.00");
    fx.clearSent();
    fx.click("WriteMod_Button");
    QCOMPARE(fx.sndUdData().value(0),
             QStringLiteral("01 7A 8D 07 79 01 00 00 17 FF FF FF 06 44 13 78 56 34 12 04 6D 2D 0D 0F 16 42 6C 7F CC "
                            "42 EC 7E 01 01"));
    auto *d = fx.device<sim::ModularisDevice>(0);
    QCOMPARE(d->clock.now(), QDateTime(QDate(2008, 6, 15), QTime(13, 45)));
    // "31.12.99" lands in 2099 and "01.01.00" in 2000, so both two-digit years go to 20xx.
    QCOMPARE(d->dueDate, QDate(2099, 12, 31));
    QCOMPARE(d->nextDue, QDate(2000, 1, 1));
}

// The unlock column decides whether ZPenaMod is checked. The clock and due-date rows need it,
// because those fields are disabled while locked.
void TstModularis::inputErrors_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("unlock");
    QTest::addColumn<QString>("message");
    // 251 is the first value above the accepted range 0..250.
    QTest::newRow("address 251") << "PAdrMod_MaskEdit" << "251" << false
                                 << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("empty ID") << "IDMod_MaskEdit" << "" << false << "Empty ID number!";
    QTest::newRow("empty counter") << "ZStMod_MaskEdit" << "" << false << "Empty counter!";
    QTest::newRow("clock month 13") << "AZPMod_MaskEdit" << "15.13.08_13:45" << true
                                    << "Invalid or empty current timepoint!";
    QTest::newRow("empty due date") << "StMod_MaskEdit" << "" << true << "Invalid or empty due-date!";
    QTest::newRow("next due date day 00") << "NStMod_MaskEdit" << "00.01.27" << true
                                          << "Invalid or empty next due-date!";
}

void TstModularis::inputErrors()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, unlock);
    QFETCH(QString, message);
    PageFixture fx({QStringLiteral("modularis:address=141")});
    fx.show();
    fx.connectAt(QStringLiteral("141"));
    fx.find<QCheckBox>("ZPenaMod_CheckBox")->setChecked(unlock);
    fx.expectWriteRefused("WriteMod_Button", field, text, message);
}

// The hot-water device starts with protection off. The button sends its own command, and the box
// and status change only after an explicit Read.
void TstModularis::writeProtect()
{
    PageFixture fx({QStringLiteral("modularis:address=141")});
    fx.connectAt(QStringLiteral("141"));
    QVERIFY(!fx.checked("SSMod_CheckBox"));
    fx.clearSent();
    fx.click("SSMod_Button");
    QCOMPARE(fx.sndUdData(), QStringList{"0F 55"});
    fx.click("ReadMod_Button");
    QVERIFY(fx.checked("SSMod_CheckBox"));
    QCOMPARE(fx.text("StatusMod_Edit"), QStringLiteral("02"));
}

// "Read cloc&k of PC" on the meter pages with a clock field (Modularis, MBusW,
// Maddalena Evo, EHZ): the field gets the PC's time, and the next Write sends
// it as a type F clock record.
void TstModularis::pcClockButtons_data()
{
    // The device column is the fixture setting, including the address the page connects at.
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("page");    // control suffix
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("unlock");  // check box that unlocks the field, or ""
    QTest::newRow("Modularis") << "modularis:address=141" << "Mod" << "AZPMod_MaskEdit" << "ZPenaMod_CheckBox";
    QTest::newRow("MBusW") << "mbusw:address=142" << "Mal" << "AZPMal_MaskEdit" << "ZPenaMal_CheckBox";
    QTest::newRow("Evo") << "evo:address=143" << "MEVO" << "AZPMEVO_MaskEdit" << "ZPenaMEVO_CheckBox";
    QTest::newRow("EHZ system time") << "ehz:address=145" << "EIZM" << "SysTimeEIZM_MaskEdit" << "";
}

void TstModularis::pcClockButtons()
{
    QFETCH(QString, device);
    QFETCH(QString, page);
    QFETCH(QString, field);
    QFETCH(QString, unlock);
    // A fixed PC time of 04.07.2026 09:05:30 makes the filled field predictable. The seconds do
    // not appear in the expected "04.07.26_09:05".
    TPageFamily::SetClockForTests([] { return QDateTime(QDate(2026, 7, 4), QTime(9, 5, 30)); });
    PageFixture fx({device});
    // The part after '=' is the address, for example "141" from "modularis:address=141".
    fx.connectAt(device.section(QLatin1Char('='), 1));
    QCOMPARE(fx.captions(), QStringList());
    if (!unlock.isEmpty())
        fx.find<QCheckBox>(unlock)->setChecked(true);
    fx.click("PCAZP" + page + "_Button");
    // The test clock is removed right after the click, so only that click sees the fixed time.
    TPageFamily::SetClockForTests({});
    QCOMPARE(fx.text(field), QStringLiteral("04.07.26_09:05"));
    QVERIFY(fx.find<QWidget>("PCAZP" + page + "_Button")->isEnabled());
    fx.clearSent();
    fx.click("Write" + page + "_Button");
    QCOMPARE(fx.captions(), QStringList());
    // All SND_UD data are joined, so the clock record may appear in any sent telegram. The failure
    // message prints them all.
    QVERIFY2(fx.sndUdData().join(" | ").contains(QStringLiteral("04 6D 05 09 44 37")), qPrintable(fx.sndUdData().join(" | ")));
}

// A hand-written main runs the cases under the program's own TApplication.
int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TstModularis tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_modularis.moc"
