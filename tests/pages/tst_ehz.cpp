// EHZ M-Bus page: both decoders on golden telegrams, then end to end through
// the simulated meter (connect and read with the two telegrams, the plain
// write, the expert write unlocked by the settings, the range messages).
#include "meters/ehz.h"
#include "codec/answerview.h"
#include "codec/separators.h"
#include "shell/tapplication.h"
#include "sim/ehzdevice.h"
#include "support/pagefixture.h"
#include "support/telegrams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

// Tests for the EHZ page: the two decoders on stored telegrams, then page operations through a
// simulated meter.
class TstEhz : public QObject {
    Q_OBJECT
private slots:
    // Expected dates such as "15.03.26_13:45" use these separators, so every date comparison here
    // depends on them.
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void decodeReadings();
    void decodeSettings();
    void unitsByVif_data();
    void unitsByVif();

    void connectReadsBothTelegrams();
    void readButton();
    void plainWrite();
    void expertWrite();
    void rangeMessages_data();
    void rangeMessages();
};

void TstEhz::decodeReadings()
{
    const QByteArray frame = tg::Load(QStringLiteral("ehz/first.hex"));
    const AnswerView a(frame);
    const TRows r = ehz::DecodeReadings(a, TLinkHeader::FromFrame(a));
    // Energy 2147483647 is the largest value a write accepts, per rangeMessages.
    const QList<QPair<const char *, const char *>> texts = {
        {"PAdrEIZM_MaskEdit", "11"},           {"IDEIZM_MaskEdit", "11000001"},
        {"SysTimeEIZM_MaskEdit", "15.03.26_13:45"}, {"BsEIZM_MaskEdit", "12345"},
        {"EnergyEIZM_MaskEdit", "2147483647"}, {"PowerEIZM_MaskEdit", "1500"},
        {"EinPEIZM_StaticText", "W"},          {"IcEIZM_MaskEdit", "7"},
        {"PupTimeEIZM_MaskEdit", "14.03.26_06:30"}};
    for (const auto &[name, text] : texts)
        QCOMPARE(r.value(QString::fromLatin1(name))->toString(), QString::fromLatin1(text));
    // Index 1 is kWh, as connectReadsBothTelegrams shows through the combo text.
    QCOMPARE(r.value("EinEIZM_ComboBox", TProp::Index)->toInt(), 1);
    QCOMPARE(r.value("WrErrEIZM_CheckBox", TProp::Checked)->toBool(), true);
    QCOMPARE(r.value("RdErrEIZM_CheckBox", TProp::Checked)->toBool(), false);
    QCOMPARE(r.value("CsErrEIZM_CheckBox", TProp::Checked)->toBool(), true);
    QCOMPARE(r.value("MoreWr_CheckBox", TProp::Checked)->toBool(), false);
    // Every expert field comes back disabled after a decode and stays locked until MoreWr_CheckBox
    // is used.
    for (const QString &f : ehz::ExpertFields())
        QCOMPARE(r.value(f, TProp::Enabled)->toBool(), false);
}

void TstEhz::decodeSettings()
{
    const QByteArray frame = tg::Load(QStringLiteral("ehz/second.hex"));
    const AnswerView a(frame);
    const TRows r = ehz::DecodeSettings(a, TLinkHeader::FromFrame(a));
    QCOMPARE(r.value("WfEIZM_MaskEdit")->toString(), QStringLiteral("200"));
    QCOMPARE(r.value("FtEIZM_ComboBox", TProp::Index)->toInt(), 1);
    QCOMPARE(r.value("LmzEIZM_MaskEdit")->toString(), QStringLiteral("500"));
    // ApEIZM index 1 is shown as "kW" after connecting.
    QCOMPARE(r.value("ApEIZM_ComboBox", TProp::Index)->toInt(), 1);
    QCOMPARE(r.value("ApEIZM_MaskEdit")->toString(), QStringLiteral("32767"));
}

// Energy VIF 0x03 selects index 0 (Wh) and 0x06 index 1 (kWh). Power VIF 0x2E gives "kW" and 0x2B
// gives "W". Dividers 1 and 100 give indexes 0 and 2, and any other value leaves -1 and an empty
// unit.
void TstEhz::unitsByVif_data()
{
    QTest::addColumn<int>("energyVif");
    QTest::addColumn<int>("powerVif");
    QTest::addColumn<int>("divider");
    QTest::addColumn<int>("energyIndex");
    QTest::addColumn<QString>("powerUnit");
    QTest::addColumn<int>("dividerIndex");
    QTest::newRow("Wh, kW, 1") << 0x03 << 0x2E << 1 << 0 << "kW" << 0;
    QTest::newRow("kWh, W, 100") << 0x06 << 0x2B << 100 << 1 << "W" << 2;
    QTest::newRow("other VIFs, divider 5: nothing") << 0x05 << 0x2C << 5 << -1 << "" << -1;
}

void TstEhz::unitsByVif()
{
    QFETCH(int, energyVif);
    QFETCH(int, powerVif);
    QFETCH(int, divider);
    QByteArray first = tg::Load(QStringLiteral("ehz/first.hex"));
    // Bytes 32 and 38 of the first telegram and byte 26 of the second are overwritten; each
    // patched array goes through tg::Fixed before a view is built.
    first[32] = char(energyVif);
    first[38] = char(powerVif);
    const AnswerView a(first = tg::Fixed(first));
    const TRows r = ehz::DecodeReadings(a, TLinkHeader::FromFrame(a));
    QTEST(r.value("EinEIZM_ComboBox", TProp::Index)->toInt(), "energyIndex");
    QTEST(r.value("EinPEIZM_StaticText")->toString(), "powerUnit");
    QByteArray second = tg::Load(QStringLiteral("ehz/second.hex"));
    second[26] = char(divider);
    const AnswerView b(second = tg::Fixed(second));
    QTEST(ehz::DecodeSettings(b, TLinkHeader::FromFrame(b)).value("FtEIZM_ComboBox", TProp::Index)->toInt(),
          "dividerIndex");
}

void TstEhz::connectReadsBothTelegrams()
{
    PageFixture fx({QStringLiteral("ehz:address=145")});
    fx.connectAt(QStringLiteral("145"));
    QCOMPARE(fx.captions(), QStringList());
    QCOMPARE(fx.form().Typ_Edit->text(), QStringLiteral("EHZ M-Bus"));
    QCOMPARE(fx.text("EnergyEIZM_MaskEdit"), QStringLiteral("2147483647"));
    QCOMPARE(fx.find<QComboBox>("EinEIZM_ComboBox")->currentText(), QStringLiteral("kWh"));
    // The transformer factor is right-aligned to five characters.
    QCOMPARE(fx.text("WfEIZM_MaskEdit"), QStringLiteral("  200"));
    QCOMPARE(fx.find<QComboBox>("ApEIZM_ComboBox")->currentText(), QStringLiteral("kW"));
    // Connecting sends one SND_UD, and it carries no data.
    QCOMPARE(fx.sndUdData(), QStringList{""}); // the SND_UD without data
}

void TstEhz::readButton()
{
    PageFixture fx({QStringLiteral("ehz:address=145,transformer=5")});
    fx.connectAt(QStringLiteral("145"));
    // The value changes after connecting, so the field must show the meter's new 6 rather than the
    // 5 read at connect.
    fx.device<sim::EhzDevice>(0)->transformer = 6;
    fx.clearSent();
    fx.click("ReadEIZM_Button");
    // The Read button sends three frames and refreshes the transformer factor from the settings
    // telegram.
    QCOMPARE(fx.sent().size(), 3);
    QCOMPARE(fx.text("WfEIZM_MaskEdit"), QStringLiteral("    6"));
    QCOMPARE(fx.form().Generation_Edit->text(), QStringLiteral("09"));
}

void TstEhz::plainWrite()
{
    PageFixture fx({QStringLiteral("ehz:address=145")});
    fx.connectAt(QStringLiteral("145"));
    fx.set("SysTimeEIZM_MaskEdit", "15.06.08_13:45");
    fx.set("WfEIZM_MaskEdit", "32000");
    fx.clearSent();
    fx.click("WriteEIZM_Button");
    // Trace: 91 is address 145. 0C 79 is followed by ID 11000001 in BCD, lowest byte first. 04 6D
    // is followed by 2D 0D 0F 16: 45 minutes, 13 hours, day 15 with the low year bits in 0F, then
    // month 6 with the upper year bits in 16, giving 08. 02 FD 60 is followed by 00 7D for
    // transformer 32000 (0x7D00, lowest byte first).
    QCOMPARE(fx.sndUdData(), QStringList{"01 7A 91 0C 79 01 00 00 11 04 6D 2D 0D 0F 16 02 FD 60 00 7D"});
    auto *d = fx.device<sim::EhzDevice>(0);
    QCOMPARE(int(d->transformer), 32000);
    QCOMPARE(d->clock.now(), QDateTime(QDate(2008, 6, 15), QTime(13, 45)));
}

void TstEhz::expertWrite()
{
    // The settings text passed to the fixture makes MoreWr_CheckBox available; clicking it unlocks
    // the energy field.
    PageFixture fx({QStringLiteral("ehz:address=145")}, "User=DWIX\n");
    fx.connectAt(QStringLiteral("145"));
    QVERIFY(!fx.find<QLineEdit>("EnergyEIZM_MaskEdit")->isEnabled());
    fx.click("MoreWr_CheckBox");
    QVERIFY(fx.find<QLineEdit>("EnergyEIZM_MaskEdit")->isEnabled());
    // With read-back on, the write is followed by a read whose results are checked at the end.
    fx.form().RAW_CheckBox->setChecked(true);
    fx.set("EnergyEIZM_MaskEdit", "100");
    fx.find<QComboBox>("EinEIZM_ComboBox")->setCurrentIndex(0);
    fx.set("ApEIZM_MaskEdit", "50");
    fx.find<QComboBox>("ApEIZM_ComboBox")->setCurrentIndex(0);
    fx.set("LmzEIZM_MaskEdit", "250");
    fx.set("BsEIZM_MaskEdit", "596523");
    fx.set("IcEIZM_MaskEdit", "0");
    fx.find<QComboBox>("FtEIZM_ComboBox")->setCurrentIndex(2);
    fx.clearSent();
    fx.click("WriteEIZM_Button");
    // Trace after the unchanged head: 4F 33 is the meter's date 15.03.26 and C8 00 is transformer
    // 200. 02 2B 32 00 is start power 50 with VIF 2B, and 02 7F FA 00 is averaging 250. 04 22 2B
    // 1A 09 00 gives 596523 hours (0x91A2B). The init counter is 0. 04 03 64 00 00 00 is energy
    // 100 with VIF 03, and 01 7F 64 is divider 100 from FtEIZM index 2.
    QCOMPARE(fx.sndUdData().value(0),
             QStringLiteral("01 7A 91 0C 79 01 00 00 11 04 6D 2D 0D 4F 33 02 FD 60 C8 00 02 2B 32 00 02 7F FA 00 04 22 "
                            "2B 1A 09 00 02 FB 76 00 00 04 03 64 00 00 00 01 7F 64"));
    auto *d = fx.device<sim::EhzDevice>(0);
    QCOMPARE(d->energy, 100u);
    QCOMPARE(int(d->energyVif), 0x03);
    QCOMPARE(int(d->startPower), 50);
    QCOMPARE(int(d->startVif), 0x2B);
    QCOMPARE(int(d->averaging), 250);
    QCOMPARE(d->hours, 596523u);
    QCOMPARE(int(d->powerFails), 0);
    QCOMPARE(int(d->divider), 100);
    // Read back: the expert fields are locked again.
    QVERIFY(!fx.checked("MoreWr_CheckBox"));
    // The read-back shows Wh for VIF 03 and divider 100, and MoreWr_CheckBox is unchecked again.
    QCOMPARE(fx.find<QComboBox>("EinEIZM_ComboBox")->currentText(), QStringLiteral("Wh"));
    QCOMPARE(fx.find<QComboBox>("FtEIZM_ComboBox")->currentText(), QStringLiteral("100"));
}

// Each row goes one past a limit or blanks a required field. The messages, line breaks included,
// are compared exactly.
void TstEhz::rangeMessages_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("address 251") << "PAdrEIZM_MaskEdit" << "251" << "Invalid M-Bus primary address! Valid range 0..250";
    QTest::newRow("ID blank") << "IDEIZM_MaskEdit" << "" << "Empty ID number!";
    QTest::newRow("starting power 32768") << "ApEIZM_MaskEdit" << "32768"
                                          << "Invalid Starting Power!\r\nValid range: 0..32767";
    QTest::newRow("averaging blank") << "LmzEIZM_MaskEdit" << ""
                                     << "Invalid averaging duration for power calculation!\r\nValid range: 0..32767";
    QTest::newRow("hours 596524") << "BsEIZM_MaskEdit" << "596524"
                                  << "Invalid no. in hours of operation!\r\nValid range: 0..596523";
    QTest::newRow("init counter 99999") << "IcEIZM_MaskEdit" << "99999" << "Invalid Init-Counter!\r\nValid range: 0..32767";
    QTest::newRow("energy 2147483648") << "EnergyEIZM_MaskEdit" << "2147483648"
                                       << "Energy value too big!\r\nValid range is 0..2147483647";
    QTest::newRow("transformer 32001") << "WfEIZM_MaskEdit" << "32001"
                                       << "Invalid transformer factor!\r\nValid range: 0 (without), 1..32000";
    QTest::newRow("system time blank") << "SysTimeEIZM_MaskEdit" << "" << "Empty or invalid system time!";
    // An hour of 25 is refused with the same message as a blank time.
    QTest::newRow("system time hour 25") << "SysTimeEIZM_MaskEdit" << "01.01.26_25:00" << "Empty or invalid system time!";
}

void TstEhz::rangeMessages()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    PageFixture fx({QStringLiteral("ehz:address=145")}, "User=DWIX\n");
    fx.show();
    fx.connectAt(QStringLiteral("145"));
    // Expert mode lets the fields outside the plain write be edited before expectWriteRefused sets
    // the text and clicks Write.
    fx.click("MoreWr_CheckBox");
    fx.expectWriteRefused("WriteEIZM_Button", field, text, message);
}

int main(int argc, char **argv)
{
    // Like the CS/M-Bus end-to-end test, this runs inside TApplication.
    TApplication app(argc, argv);
    TstEhz tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_ehz.moc"
