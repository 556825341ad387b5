// Maddalena Evo page: the decoder on a golden telegram, the medium list and
// the 32-bit counter field, then end to end through the simulated meter
// (connect, write with its manufacturer records, reset alarms, monthly
// values, input errors).
#include "meters/evo.h"
#include "codec/answerview.h"
#include "codec/separators.h"
#include "shell/tapplication.h"
#include "sim/evodevice.h"
#include "support/pagefixture.h"
#include "support/telegrams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TstEvo : public QObject {
    Q_OBJECT
private slots:
    // The separators are fixed for the run, because expected texts such as "15.03.26_13:45" and
    // "31.12.25" depend on them.
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void decode();
    void medium_data();
    void medium();
    void counter32_data();
    void counter32();

    void connectAndWrite();
    void writeFabricationNumberWhenUnlocked();
    void resetAlarms();
    void monthlyValues();
    void inputErrors_data();
    void inputErrors();
};

void TstEvo::decode()
{
    const QByteArray frame = tg::Load(QStringLiteral("evo/coldwater.hex"));
    // Stops at once if the golden file did not load, rather than failing on every field.
    QVERIFY(!frame.isEmpty());
    const AnswerView a(frame);
    const TRows r = evo::Decode(a, TLinkHeader::FromFrame(a));
    const QList<QPair<const char *, const char *>> texts = {
        {"PAdrMEVO_MaskEdit", "28"},           {"IDMEVO_MaskEdit", "28000001"},
        {"FabMEVO_MaskEdit", "123456789012"}, {"AZPMEVO_MaskEdit", "15.03.26_13:45"},
        {"ZStMEVO_MaskEdit", "4294967290"},   {"ZStrMEVO_MaskEdit", "17"},
        {"StZStMEVO_MaskEdit", "250000"},     {"StMEVO_MaskEdit", "31.12.25"},
        {"NStDMEVO_DateTimePicker", "15.01.27"}, {"ErrFMEVO_Edit", "80C8"}};
    for (const auto &[name, text] : texts)
        QCOMPARE(r.value(QString::fromLatin1(name))->toString(), QString::fromUtf8(text));
    // Index 2 is the one that medium() maps to byte 0x16.
    QCOMPARE(r.value("MedMEVO_ComboBox", TProp::Index)->toInt(), 2);
    QCOMPARE(r.value("PeriodMEVO_ComboBox", TProp::Index)->toInt(), 1);
    QString b;
    // Builds one character per check box in the listed order. "1011001100" means BVol, PB, PBA,
    // NCA and Bat are set and the other five are clear.
    for (const char *n : {"BVolMEVO_CheckBox", "BVolAMEVO_CheckBox", "PBMEVO_CheckBox", "PBAMEVO_CheckBox",
                          "FwMEVO_CheckBox", "NCMEVO_CheckBox", "NCAMEVO_CheckBox", "BatMEVO_CheckBox",
                          "PermMEVO_CheckBox", "TempMEVO_CheckBox"})
        b += r.value(QString::fromLatin1(n), TProp::Checked)->toBool() ? '1' : '0';
    QCOMPARE(b, QStringLiteral("1011001100"));
    // NextDueDate gives the same date that the picker text 15.01.27 shows.
    QCOMPARE(evo::NextDueDate(a), QDate(2027, 1, 15));
}

void TstEvo::medium_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("index");
    QTest::newRow("0x06") << 0x06 << 0;
    QTest::newRow("0x07") << 0x07 << 1;
    QTest::newRow("0x16") << 0x16 << 2;
    QTest::newRow("0x17") << 0x17 << 3;
    // Bytes outside the four known ones fall back to index 1.
    QTest::newRow("0x04 -> 1") << 0x04 << 1;
    QTest::newRow("0xFF -> 1") << 0xFF << 1;
}

void TstEvo::medium()
{
    QFETCH(int, byte);
    QFETCH(int, index);
    QCOMPARE(evo::MediumIndex(uint8_t(byte)), index);
    // Only the four known bytes make the round trip, because fallback bytes cannot map back.
    if (byte == 0x06 || byte == 0x07 || byte == 0x16 || byte == 0x17)
        QCOMPARE(int(evo::MediumByte(index)), byte);
}

void TstEvo::counter32_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value"); // -1: refused
    QTest::newRow("max") << "4294967295" << qint64(4294967295LL);
    QTest::newRow("one more") << "4294967296" << qint64(-1);
    QTest::newRow("blanks before") << "        12" << qint64(12);
    QTest::newRow("blank") << "          " << qint64(-1);
    QTest::newRow("letter") << "12A" << qint64(-1);
    // Refused although its value is 1: the text may be at most ten characters, as the blank-padded
    // row shows.
    QTest::newRow("eleven digits") << "00000000001" << qint64(-1);
}

void TstEvo::counter32()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    const auto v = evo::Counter32(text);
    // A refused text (an empty optional) becomes -1 for comparison with the data column.
    QCOMPARE(v ? qint64(*v) : qint64(-1), value);
}

void TstEvo::connectAndWrite()
{
    PageFixture fx({QStringLiteral("evo:address=143")});
    fx.connectAt(QStringLiteral("143"));
    QCOMPARE(fx.form().Typ_Edit->text(), QStringLiteral("Maddalena Evo"));
    QCOMPARE(fx.find<QDateEdit>("NStDMEVO_DateTimePicker")->date(), QDate(2027, 1, 15));
    QCOMPARE(fx.find<QComboBox>("PeriodMEVO_ComboBox")->currentText(), QStringLiteral("Monthly"));
    QCOMPARE(fx.text("ZStMEVO_MaskEdit"), QStringLiteral("4294967290"));

    fx.form().RAW_CheckBox->setChecked(true);
    fx.set("ZStMEVO_MaskEdit", "1000");
    fx.find<QDateEdit>("NStDMEVO_DateTimePicker")->setDate(QDate(2026, 2, 28));
    fx.find<QComboBox>("PeriodMEVO_ComboBox")->setCurrentIndex(0);
    fx.find<QComboBox>("MedMEVO_ComboBox")->setCurrentIndex(1);
    fx.clearSent();
    fx.click("WriteMEVO_Button");
    // 8F is address 143. 07 is the medium for index 1, and E8 03 00 00 is the counter 1000 with
    // its low byte first.
    QCOMPARE(fx.sndUdData().value(0), QStringLiteral("01 7A 8F 07 79 01 00 00 28 FF FF FF 07 0F 06 E8 03 00 00 0F 05 5C "
                                                     "32 00"));
    auto *d = fx.device<sim::EvoDevice>(0);
    QCOMPARE(d->counter, 1000u);
    QCOMPARE(d->nextDue, QDate(2026, 2, 28));
    QCOMPARE(int(d->period), 0);
    QCOMPARE(int(d->medium), 0x07);
    // After the re-read, the counter is right-aligned in ten characters.
    QCOMPARE(fx.text("ZStMEVO_MaskEdit"), QStringLiteral("      1000"));
    // Period index 0 is "Yearly", while index 1 read "Monthly" after connect.
    QCOMPARE(fx.find<QComboBox>("PeriodMEVO_ComboBox")->currentText(), QStringLiteral("Yearly"));
}

void TstEvo::writeFabricationNumberWhenUnlocked()
{
    PageFixture fx({QStringLiteral("evo:address=143")});
    fx.connectAt(QStringLiteral("143"));
    // The fabrication number can be edited only once EnaFab is ticked.
    QVERIFY(!fx.find<QLineEdit>("FabMEVO_MaskEdit")->isEnabled());
    fx.find<QCheckBox>("EnaFabMEVO_CheckBox")->setChecked(true);
    fx.find<QCheckBox>("ZPenaMEVO_CheckBox")->setChecked(true);
    fx.set("FabMEVO_MaskEdit", "4711");
    fx.set("AZPMEVO_MaskEdit", "15.06.08_13:45");
    fx.clearSent();
    fx.click("WriteMEVO_Button");
    // With both boxes ticked, the write also carries the time and the fabrication number; 4711
    // appears as 11 47 00 00 00 00. The device's fabNo and clock confirm both.
    QCOMPARE(fx.sndUdData().value(0), QStringLiteral("01 7A 8F 07 79 01 00 00 28 FF FF FF 16 04 6D 2D 0D 0F 16 0F 06 FA "
                                                     "FF FF FF 0F 05 6F 31 01 0F 03 11 47 00 00 00 00"));
    auto *d = fx.device<sim::EvoDevice>(0);
    QCOMPARE(d->fabNo, 4711ULL);
    QCOMPARE(d->clock.now(), QDateTime(QDate(2008, 6, 15), QTime(13, 45)));
}

void TstEvo::resetAlarms()
{
    PageFixture fx({QStringLiteral("evo:address=143")});
    fx.connectAt(QStringLiteral("143"));
    QVERIFY(fx.checked("PBMEVO_CheckBox"));
    fx.clearSent();
    fx.click("RalMEVO_Button");
    // Two commands, sent in this order. The re-read then shows PB cleared while PBA stays set, and
    // the error field changes from 80C8 to 0048.
    QCOMPARE(fx.sndUdData(), (QStringList{"0F 04", "0F 07"}));
    QVERIFY(!fx.checked("PBMEVO_CheckBox"));
    QVERIFY(fx.checked("PBAMEVO_CheckBox"));
    QVERIFY(!fx.checked("BVolMEVO_CheckBox"));
    QCOMPARE(fx.text("ZStrMEVO_MaskEdit"), QStringLiteral("         0"));
    QCOMPARE(fx.text("ErrFMEVO_Edit"), QStringLiteral("0048"));
}

void TstEvo::monthlyValues()
{
    PageFixture fx({QStringLiteral("evo:address=143")});
    fx.connectAt(QStringLiteral("143"));
    QString title;
    const QStringList lines = fx.listShownBy([&] { fx.click("MoMEVO_Button"); }, &title);
    QCOMPARE(title, QStringLiteral("Monthly values"));
    // A heading line followed by twelve monthly lines.
    QCOMPARE(lines.size(), 13);
    QCOMPARE(lines.first(), QStringLiteral("Date------------Volume"));
    QCOMPARE(lines.last(), QStringLiteral("01.04.25        278000 l"));
}

void TstEvo::inputErrors_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("address 255") << "PAdrMEVO_MaskEdit" << "255" << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("empty ID") << "IDMEVO_MaskEdit" << "" << "Empty ID number!";
    QTest::newRow("counter 2^32") << "ZStMEVO_MaskEdit" << "4294967296"
                                  << "Value too big or invalid! Valid range: 0..4294967295";
    QTest::newRow("empty counter") << "ZStMEVO_MaskEdit" << "" << "Value too big or invalid! Valid range: 0..4294967295";
    QTest::newRow("due day 29") << "NStDMEVO_DateTimePicker" << "2027-01-29"
                                << "The day of next due-date must be in the range 1..28 !";
    QTest::newRow("fabrication number blank") << "FabMEVO_MaskEdit" << "" << "Fabrication number unprogrammed!";
}

void TstEvo::inputErrors()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    PageFixture fx({QStringLiteral("evo:address=143")});
    fx.show();
    fx.connectAt(QStringLiteral("143"));
    // EnaFab is ticked in every row so that a blank fabrication number is checked too.
    fx.find<QCheckBox>("EnaFabMEVO_CheckBox")->setChecked(true);
    // The date picker takes a date rather than text, so the ISO text from the row is parsed first.
    if (field == QLatin1String("NStDMEVO_DateTimePicker"))
        fx.find<QDateEdit>(field)->setDate(QDate::fromString(text, Qt::ISODate));
    else
        fx.set(field, text);
    fx.clearSent();
    // Drops the connect's messages, so expectInputError sees only the write's refusal.
    fx.messages.take();
    fx.click("WriteMEVO_Button");
    fx.expectInputError(field, message);
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TstEvo tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_evo.moc"
