// Kundo G20 heat and cooling pages: decoder on golden telegrams; end to end
// through the simulated meter: connect at 254 reads both telegrams, Read and
// Write select their telegram at 254, another device at 254 is refused.
#include "meters/g20.h"
#include "codec/answerview.h"
#include "codec/separators.h"
#include "sim/g20device.h"
#include "support/pagefixture.h"
#include "support/telegrams.h"

#include <QCheckBox>
#include <QTabWidget>
#include <QtTest>

// Each *_data function fills the table for the slot of the same name, and QtTest runs that slot
// once per row. Every fixture starts one simulated G20 at primary address 31.
class TstG20 : public QObject {
    Q_OBJECT
private slots:
    // Runs before any row, so the expected texts below, such as 000065.12 °C and 31.12.25, are
    // written with '.' as the separator.
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void decode_data();
    void decode();
    void connectAt254ReadsBoth();
    void readAndWriteSelectTheirTelegram_data();
    void readAndWriteSelectTheirTelegram();
    void writeReadsBack_data();
    void writeReadsBack();
    void otherDeviceAt254();
    void inputError();
};

void TstG20::decode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("cooling");
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QVariant>("value");
    // The stem is the control name without its page infix; decode() inserts G20 or G20k, so one
    // stem serves both telegrams.
    auto row = [](const char *name, const char *file, bool cooling, const char *stem, const QVariant &v) {
        QTest::newRow(name) << QString::fromLatin1(file) << cooling << QString::fromLatin1(stem) << v;
    };
    const char *heat = "g20/heat.hex", *cool = "g20/cooling.hex";
    row("address", heat, false, "PAdr_MaskEdit", "31");
    row("ID", heat, false, "ID_MaskEdit", "20000015");
    row("energy", heat, false, "Energy_StaticText", "00004711 kWh");
    row("volume", heat, false, "Volume_StaticText", "001234.56 m^3");
    row("due-date energy", heat, false, "EnergySt_StaticText", "00004000 kWh");
    row("volume flow", heat, false, "VolumeF_StaticText", "00000450 l/h");
    row("power", heat, false, "Power_StaticText", "00012300 W");
    row("flow temp.", heat, false, "VTemp_StaticText", "000065.12 °C");
    row("return temp.", heat, false, "RTemp_StaticText", "000043.88 °C");
    row("difference temp.", heat, false, "DTemp_StaticText", "000021.24 K");
    row("due date", heat, false, "St_StaticText", "31.12.25");
    row("fabrication no.", heat, false, "FNum_StaticText", "20202020");
    // Rows with a bool value are compared against the control's Checked property, not its text.
    row("cooling available", heat, false, "Cool_CheckBox", true);
    row("no application error", heat, false, "AppErr_CheckBox", false);
    row("cooling energy", cool, true, "Energy_StaticText", "00000815 kWh");
    // The cooling telegram sets this checkbox, while the heat telegram leaves it clear.
    row("cooling: bits 1-0 = 10", cool, true, "AppErr_CheckBox", true);
    row("cooling: EEPROM clear", cool, true, "Eerr_CheckBox", false);
}

void TstG20::decode()
{
    QFETCH(QString, file);
    QFETCH(bool, cooling);
    QFETCH(QString, stem);
    QFETCH(QVariant, value);
    const QByteArray frame = tg::Load(file);
    const AnswerView a(frame);
    const TRows r = DecodeG20(a, TLinkHeader::FromFrame(a), cooling);
    // The infix goes in at the first underscore. For example, the stem Energy_StaticText with
    // cooling set splits into Energy and _StaticText, giving EnergyG20k_StaticText; without
    // cooling it gives EnergyG20_StaticText.
    const qsizetype us = stem.indexOf('_');
    const QString control = stem.left(us) + (cooling ? "G20k" : "G20") + stem.mid(us);
    // An absent control yields an empty optional, and the failure message names the control that
    // was looked up.
    const auto got = r.value(control, value.typeId() == QMetaType::Bool ? TProp::Checked : TProp::Text);
    QVERIFY2(got.has_value(), qPrintable(control));
    QCOMPARE(*got, value);
}

void TstG20::connectAt254ReadsBoth()
{
    PageFixture fx({QStringLiteral("g20:address=31")});
    // The connect goes to 254 while the meter sits at 31, so this checks the test-address path.
    fx.connectAt("254");
    // An empty caption list means no message box appeared during the connect.
    QCOMPARE(fx.captions(), QStringList());
    QTabWidget *tabs = fx.form().PageControl1;
    QVERIFY(tabs->isTabVisible(19) && tabs->isTabVisible(20));
    QCOMPARE(tabs->currentIndex(), 19);
    QCOMPARE(fx.text("Typ_Edit"), QStringLiteral("KUNDO G20"));
    // Only one SND_UD is recorded, carrying 0F 11, yet both the heat energy (4711) and the cooling
    // energy (815) are filled in.
    QCOMPARE(fx.sndUdData(), QStringList{"0F 11"});
    QCOMPARE(fx.text("EnergyG20_StaticText"), QStringLiteral("00004711 kWh"));
    QCOMPARE(fx.text("EnergyG20k_StaticText"), QStringLiteral("00000815 kWh"));
}

void TstG20::readAndWriteSelectTheirTelegram_data()
{
    QTest::addColumn<QString>("global");
    QTest::addColumn<bool>("cooling");
    QTest::addColumn<QStringList>("readData");
    QTest::addColumn<QStringList>("writeData");
    QTest::newRow("heat at 254") << "254" << false << QStringList{"0F 10"} << QStringList{"0F 10", "01 7A 05"};
    QTest::newRow("cooling at 254") << "254" << true << QStringList{"0F 11"} << QStringList{"0F 11", "01 7A 05"};
    QTest::newRow("heat at its address") << "31" << false << QStringList() << QStringList{"01 7A 05"};
}

void TstG20::readAndWriteSelectTheirTelegram()
{
    QFETCH(QString, global);
    QFETCH(bool, cooling);
    QFETCH(QStringList, readData);
    QFETCH(QStringList, writeData);
    const QString s = cooling ? "G20k" : "G20";
    PageFixture fx({QStringLiteral("g20:address=31")});
    // The connect always happens at 254; setAddress then switches the address that the buttons use
    // to the row's global.
    fx.connectAt("254");
    auto *dev = fx.device<sim::G20Device>(0);
    // The two energies differ (1 and 2), so the displayed text shows which telegram answered.
    dev->heat.energy = 1;
    dev->cool.energy = 2;
    fx.setAddress(global);
    // Frames from the connect are dropped, so only the Read's frames are compared.
    fx.clearSent();
    fx.click("Read" + s + "_Button");
    QCOMPARE(fx.captions(), QStringList());
    QCOMPARE(fx.sndUdData(), readData);
    if (global == "254")
        QCOMPARE(fx.text("Energy" + s + "_StaticText"), cooling ? QStringLiteral("00000002 kWh") : QStringLiteral("00000001 kWh"));
    fx.set("PAdr" + s + "_MaskEdit", "5");
    fx.clearSent();
    fx.click("Write" + s + "_Button");
    QCOMPARE(fx.captions(), QStringList());
    QCOMPARE(fx.sndUdData(), writeData);
    // In every row the simulated meter ends up at address 5, whichever address the frames went to.
    QCOMPARE(int(dev->address), 5);
}

// "Autom. readout": the page's Read follows its Write (at 254 with the
// page's selection again) and shows what the meter holds now.
void TstG20::writeReadsBack_data()
{
    QTest::addColumn<QString>("global");
    QTest::addColumn<bool>("cooling");
    QTest::addColumn<QStringList>("data");
    QTest::newRow("heat at 254") << "254" << false << QStringList{"0F 10", "01 7A 05", "0F 10"};
    QTest::newRow("cooling at 254") << "254" << true << QStringList{"0F 11", "01 7A 05", "0F 11"};
    // At 31 the mask keeps 31, which is sent as 1F (31 decimal = 0x1F). No selection precedes or
    // follows the write.
    QTest::newRow("heat at its address, address kept") << "31" << false << QStringList{"01 7A 1F"};
}

void TstG20::writeReadsBack()
{
    QFETCH(QString, global);
    QFETCH(bool, cooling);
    QFETCH(QStringList, data);
    const QString s = cooling ? "G20k" : "G20";
    PageFixture fx({QStringLiteral("g20:address=31")});
    // Unlike the test above, the connect uses the row's address, so the 31 row never touches 254.
    fx.connectAt(global);
    auto *dev = fx.device<sim::G20Device>(0);
    dev->heat.energy = 1;
    dev->cool.energy = 2;
    fx.find<QCheckBox>("RAW_CheckBox")->setChecked(true);
    fx.set("PAdr" + s + "_MaskEdit", global == "254" ? "5" : "31");
    fx.clearSent();
    fx.click("Write" + s + "_Button");
    QCOMPARE(fx.captions(), QStringList());
    QCOMPARE(fx.sndUdData(), data);
    // For example, the 254 rows expect four frames (three SND_UD plus the REQ_UD2), and the 31 row
    // expects two.
    QCOMPARE(fx.sent().size(), data.size() + 1);   // and the read-back's REQ_UD2
    QCOMPARE(fx.text("Energy" + s + "_StaticText"), cooling ? QStringLiteral("00000002 kWh") : QStringLiteral("00000001 kWh"));
    // The mask text can carry a leading blank (see " 31" below), hence trimmed().
    QCOMPARE(fx.text("PAdr" + s + "_MaskEdit").trimmed(), global == "254" ? QStringLiteral("5") : QStringLiteral("31"));
}

void TstG20::otherDeviceAt254()
{
    // The second device answers the test address as its own only after the switch below.
    PageFixture fx({QStringLiteral("g20:address=31"), QStringLiteral("en13757:address=5,test254=0")});
    fx.connectAt("254");
    // Messages left over from the connect are discarded, so the count below covers only the Read.
    fx.messages.take();
    // Swapping which device answers at 254 makes the Read receive a telegram from a different
    // device type.
    fx.bus().devices().at(0)->answersTestAddress = false;
    fx.bus().devices().at(1)->answersTestAddress = true;
    fx.click("ReadG20_Button");
    QCOMPARE(fx.messages.messages.size(), 1);
    QCOMPARE(fx.messages.messages[0].caption, QStringLiteral("Aborting"));
    QCOMPARE(fx.messages.messages[0].text, QStringLiteral("Changed device type!\r\nPlease reconnect (global). "));
    // After the abort, the page still shows the values from the connect, including the padded
    // address " 31".
    QCOMPARE(fx.text("EnergyG20_StaticText"), QStringLiteral("00004711 kWh"));
    QCOMPARE(fx.text("PAdrG20_MaskEdit"), QStringLiteral(" 31"));
}

void TstG20::inputError()
{
    PageFixture fx({QStringLiteral("g20:address=31")});
    fx.show();
    fx.connectAt("31");
    fx.messages.take();
    // 251 is one above the range 0..250 named in the expected message.
    fx.set("PAdrG20k_MaskEdit", "251");
    fx.clearSent();
    fx.click("WriteG20k_Button");
    fx.expectInputError("PAdrG20k_MaskEdit", "Invalid M-Bus primary address! Valid range 0..250");
}

QTEST_MAIN(TstG20)
#include "tst_g20.moc"
