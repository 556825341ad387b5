// MBusW page: the decoder and the monthly values on golden telegrams, then
// end to end through the simulated meter (connect with the 7F selection,
// read, write with read-back, monthly values, input errors).
#include "meters/mbusw.h"
#include "codec/answerview.h"
#include "codec/separators.h"
#include "shell/tapplication.h"
#include "sim/mbuswdevice.h"
#include "support/pagefixture.h"
#include "support/telegrams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// The decoder and monthly-list cases work on files only. The remaining cases drive the page
// through PageFixture against a simulated MBusW device.
class TstMBusW : public QObject {
    Q_OBJECT
private slots:
    // Sets the separators that the expected dates such as "15.03.26_13:45" are written with.
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void decode_data();
    void decode();
    void monthlyLines_data();
    void monthlyLines();

    void connectSelectsFullTelegram();
    void writeWithReadBack();
    void monthlyValuesWindow();
    void inputErrors_data();
    void inputErrors();
};

// The boxes column is one '0'/'1' character per check box, in the order given in its comment.
void TstMBusW::decode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("texts"); // PAdr, ID, ZSt, AZP, StZSt, St, NSt
    QTest::addColumn<int>("medium");
    QTest::addColumn<QString>("boxes");     // battery, permanent, temperature
    QTest::newRow("after 7F") << "mbusw/selected.hex"
                              << QStringList{"25", "25000001", "00123456", "15.03.26_13:45", "00100000", "31.12.25", "31.12.26"}
                              << 7 << "000";
    QTest::newRow("errors") << "mbusw/errors.hex"
                            << QStringList{"26", "25000002", "00000005", "02.06.26_08:05", "00000000", "30.06.26", "30.06.27"}
                            << 22 << "111";
    // Even the standard telegram must yield a row for each of the seven text fields, since decode
    // dereferences every lookup. The three later fields carry empty text.
    QTest::newRow("standard telegram: the later fields stay empty")
        << "mbusw/default.hex" << QStringList{"25", "25000001", "00123456", "15.03.26_13:45", "", "", ""} << 7 << "000";
}

void TstMBusW::decode()
{
    QFETCH(QString, file);
    QFETCH(QStringList, texts);
    QFETCH(int, medium);
    QFETCH(QString, boxes);
    const QByteArray frame = tg::Load(file);
    QVERIFY(!frame.isEmpty());
    const AnswerView a(frame);
    const TRows r = mbusw::Decode(a, TLinkHeader::FromFrame(a));
    const char *names[] = {"PAdrMal_MaskEdit",  "IDMal_MaskEdit", "ZStMal_MaskEdit", "AZPMal_MaskEdit",
                           "StZStMal_MaskEdit", "StMal_MaskEdit", "NStMal_MaskEdit"};
    for (int i = 0; i < 7; ++i)
        QCOMPARE(r.value(QString::fromLatin1(names[i]))->toString(), texts[i]);
    QCOMPARE(r.value("MedMal_ComboBox", TProp::Index)->toInt(), medium);
    QString b;
    // Builds a string like "111" from the three check boxes, in the same order as the boxes
    // column.
    for (const char *n : {"BatMal_CheckBox", "PermMal_CheckBox", "TempMal_CheckBox"})
        b += r.value(QString::fromLatin1(n), TProp::Checked)->toBool() ? '1' : '0';
    QCOMPARE(b, boxes);
}

// start is the byte position passed to MonthlyLines: 49 for the MBusW telegrams and 56 for the Evo
// telegram. Each line is the date followed by the volume in litres, newest first.
void TstMBusW::monthlyLines_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("start");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("twelve, newest first")
        << "mbusw/selected.hex" << 49
        << QStringList{"01.03.26        00120000 l", "01.02.26        00119000 l", "01.01.26        00118000 l",
                       "01.12.25        00117000 l", "01.11.25        00116000 l", "01.10.25        00115000 l",
                       "01.09.25        00114000 l", "01.08.25        00113000 l", "01.07.25        00112000 l",
                       "01.06.25        00111000 l", "01.05.25        00110000 l", "01.04.25        00109000 l"};
    QTest::newRow("two") << "mbusw/errors.hex" << 49
                         << QStringList{"01.03.26        00000003 l", "01.02.26        00000001 l"};
    QTest::newRow("none in the standard telegram") << "mbusw/default.hex" << 49 << QStringList{};
    // The Evo values are printed without zero padding ("300000 l"), unlike the eight-digit MBusW
    // values.
    QTest::newRow("binary values of the Evo")
        << "evo/coldwater.hex" << 56
        << QStringList{"01.03.26        300000 l", "01.02.26        298000 l", "01.01.26        296000 l",
                       "01.12.25        294000 l", "01.11.25        292000 l", "01.10.25        290000 l",
                       "01.09.25        288000 l", "01.08.25        286000 l", "01.07.25        284000 l",
                       "01.06.25        282000 l", "01.05.25        280000 l", "01.04.25        278000 l"};
}

void TstMBusW::monthlyLines()
{
    QFETCH(QString, file);
    QFETCH(int, start);
    const QByteArray frameBytes = tg::Load(file);
    // QTEST fetches the "lines" column itself and compares the whole list.
    QTEST(mbusw::MonthlyLines(AnswerView(frameBytes), start), "lines");
}

void TstMBusW::connectSelectsFullTelegram()
{
    // The fixture is built with one simulated MBusW device at address 142. The connection is made
    // at that same address.
    PageFixture fx({QStringLiteral("mbusw:address=142")});
    fx.connectAt(QStringLiteral("142"));
    // An empty caption list after connecting is the condition that lets the field checks below
    // run.
    QCOMPARE(fx.captions(), QStringList());
    QCOMPARE(fx.form().Typ_Edit->text(), QStringLiteral("MBusW"));
    QCOMPARE(fx.text("StZStMal_MaskEdit"), QStringLiteral("00100000"));
    QCOMPARE(fx.text("NStMal_MaskEdit"), QStringLiteral("31.12.26"));
    // The page's Read selects again.
    fx.clearSent();
    fx.click("ReadMal_Button");
    QCOMPARE(fx.sndUdData(), QStringList{"7F"});
    QCOMPARE(fx.text("StMal_MaskEdit"), QStringLiteral("31.12.25"));
}

void TstMBusW::writeWithReadBack()
{
    PageFixture fx({QStringLiteral("mbusw:address=142")});
    // This time the device is connected through address 254 rather than its own 142.
    fx.connectAt(QStringLiteral("254"));
    fx.form().RAW_CheckBox->setChecked(true);
    fx.set("ZStMal_MaskEdit", "4711");
    // The clock and due-date fields take part in the write only with ZPenaMal checked, so it is
    // ticked before they are set.
    fx.find<QCheckBox>("ZPenaMal_CheckBox")->setChecked(true);
    fx.set("AZPMal_MaskEdit", "15.06.08_13:45");
    fx.set("NStMal_MaskEdit", "31.12.99");
    fx.clearSent();
    fx.click("WriteMal_Button");
    // value(0) yields an empty string when nothing was sent, so a missing write fails the
    // comparison instead of going out of range.
    QCOMPARE(fx.sndUdData().value(0), QStringLiteral("01 7A 8E 07 79 01 00 00 25 FF FF FF 07 0C 13 11 47 00 00 04 6D 2D "
                                                     "0D 0F 16 C2 0F EC 7E 7F CC"));
    auto *d = fx.device<sim::MBusWDevice>(0);
    QCOMPARE(d->counter, 4711u);
    // The two-digit year "99" in "31.12.99" lands in 2099 on the device.
    QCOMPARE(d->nextDue, QDate(2099, 12, 31));
    // The read-back shows the counter padded to eight digits. The unlock box is cleared again
    // after the write.
    QCOMPARE(fx.text("ZStMal_MaskEdit"), QStringLiteral("00004711"));
    QCOMPARE(fx.text("AZPMal_MaskEdit"), QStringLiteral("15.06.08_13:45"));
    QVERIFY(!fx.checked("ZPenaMal_CheckBox"));
}

void TstMBusW::monthlyValuesWindow()
{
    PageFixture fx({QStringLiteral("mbusw:address=142")});
    fx.connectAt(QStringLiteral("142"));
    QString title;
    const QStringList lines = fx.listShownBy([&] { fx.click("MoMal_Button"); }, &title);
    QCOMPARE(title, QStringLiteral("Monthly values"));
    // 13 lines are one header plus the twelve monthly values, the same set as the "twelve, newest
    // first" decoder row, starting with March 2026.
    QCOMPARE(lines.size(), 13);
    QCOMPARE(lines.first(), QStringLiteral("Date------------Volume"));
    QCOMPARE(lines.at(1), QStringLiteral("01.03.26        00120000 l"));
}

// Each row puts text into one field, clicks Write, and expects exactly this message.
void TstMBusW::inputErrors_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("address blank") << "PAdrMal_MaskEdit" << "" << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("empty ID") << "IDMal_MaskEdit" << "" << "Empty ID number!";
    QTest::newRow("empty counter") << "ZStMal_MaskEdit" << "" << "Empty counter!";
    QTest::newRow("empty clock") << "AZPMal_MaskEdit" << "" << "Invalid or empty current timepoint!";
    QTest::newRow("next due date month 13") << "NStMal_MaskEdit" << "01.13.27" << "Invalid or empty next due-date!";
}

void TstMBusW::inputErrors()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    PageFixture fx({QStringLiteral("mbusw:address=142")});
    fx.show();
    fx.connectAt(QStringLiteral("142"));
    fx.find<QCheckBox>("ZPenaMal_CheckBox")->setChecked(true);
    // ZPenaMal is checked first, so the clock and next-due-date fields are enabled and their rows
    // can be tested.
    fx.expectWriteRefused("WriteMal_Button", field, text, message);
}

// A hand-written main runs the cases under the program's own TApplication.
int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TstMBusW tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_mbusw.moc"
