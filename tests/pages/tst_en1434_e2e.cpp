// EN1434 page end to end: the real main window on an in-memory line to the
// simulator's generic EN 13757-3 meter.
#include "shell/shellfixture.h"

#include "link/mb_sio.h"
#include "codec/separators.h"
#include "ui/controls.h"
#include "sim/bus.h"
#include "sim/en13757.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

namespace {

// Builds settings text for a [Data] section with the given port, Commanddelay 0 and Retries 1;
// extra is appended unchanged.
QByteArray settingsFor(const QString &port, const QByteArray &extra = {})
{
    return "[Data]\nPort=" + port.toLatin1() + "\nCommanddelay=0\nRetries=1\n" + extra;
}

} // namespace

// Each test starts the real main window from settings text and talks over an in-memory port to one
// simulated meter on a fresh bus.
class TstEN1434E2E : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void init();
    void cleanup();

    void connectUnknownDeviceThenWriteAddress_data();
    void connectUnknownDeviceThenWriteAddress();
    void writeIdAndMedium();
    void customStringReachesDevice();
    void customSavedAndRestored();

private:
    // qFatal stops the whole run when a control is missing, naming the object name looked up.
    template <typename T> T *find(ShellFixture &fx, const char *name)
    {
        T *w = fx.form->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("missing control %s", name);
        return w;
    }
    // Sets the global address field, then runs the connect handler, the path a user takes to reach
    // the meter.
    void connectAt(ShellFixture &fx, const QString &address);

    // Owns the simulated devices; m_meter points into it and is valid only until cleanup() resets
    // the bus.
    std::unique_ptr<sim::Bus> m_bus;
    sim::En13757Device *m_meter = nullptr;
    QString m_port;
};

// The static counter gives each test its own port, en1434e2e1, en1434e2e2 and so on, which the
// fixtures open as "mem:" plus that name.
void TstEN1434E2E::init()
{
    static int n = 0;
    m_port = QStringLiteral("en1434e2e%1").arg(++n);
    m_bus = std::make_unique<sim::Bus>();
    auto meter = std::make_unique<sim::En13757Device>();
    // The meter starts at address 5 with manufacturer ABC, ID 87654321 and medium 0x07.
    meter->address = 5;
    meter->setManufacturer(QStringLiteral("ABC"));
    meter->setIdText(QStringLiteral("87654321"));
    meter->medium = 0x07;
    // addDevice hands back a base pointer to the device just moved in, which is known to be the
    // En13757Device.
    m_meter = static_cast<sim::En13757Device *>(m_bus->addDevice(std::move(meter)));
    m_bus->publishMem(m_port);
}

void TstEN1434E2E::cleanup() { m_bus.reset(); }

void TstEN1434E2E::connectAt(ShellFixture &fx, const QString &address)
{
    ctl::SetMasked(fx.form->PPAdrG_MaskEdit, address);
    fx.form->Verbindung_ButtonClick();
}

void TstEN1434E2E::connectUnknownDeviceThenWriteAddress_data()
{
    QTest::addColumn<QString>("global");      // PPAdrG_MaskEdit
    QTest::addColumn<bool>("readBackAnswers"); // the device answers at the global address after the move
    QTest::newRow("at 254: read back shows the new address") << "254" << true;
    QTest::newRow("at 5: read back goes to 5, not to 7") << "5" << false;
}

// Connecting to a meter the shell does not recognize raises "Unknown device!" and then opens and
// fills the EN1434 page by its own read.
void TstEN1434E2E::connectUnknownDeviceThenWriteAddress()
{
    QFETCH(QString, global);
    QFETCH(bool, readBackAnswers);
    ShellFixture fx(settingsFor(QStringLiteral("mem:") + m_port));

    connectAt(fx, global);
    const auto msgs = fx.messages.take();
    QCOMPARE(msgs.size(), 1);
    QCOMPARE(msgs.first().caption, QStringLiteral("Aborting"));
    QCOMPARE(msgs.first().text, QStringLiteral("Unknown device!"));

    // The EN1434 page is open and filled by its own Read.
    QTabWidget *tabs = fx.form->PageControl1;
    // Apart from tab 0, the EN1434 sheet must be the only visible tab and the current one.
    QWidget *sheet = find<QWidget>(fx, "TabSheet16");
    QCOMPARE(tabs->currentWidget(), sheet);
    QVERIFY(tabs->isTabVisible(tabs->indexOf(sheet)));
    QCOMPARE(tabs->tabText(tabs->indexOf(sheet)), QStringLiteral("EN&1434"));
    QVERIFY(tabs->isTabVisible(0));
    for (int i = 1; i < tabs->count(); ++i)
        if (tabs->widget(i) != sheet)
            QVERIFY2(!tabs->isTabVisible(i), qPrintable(tabs->widget(i)->objectName()));
    QCOMPARE(find<QLineEdit>(fx, "Typ_Edit")->text(), QStringLiteral("EN1434"));
    QCOMPARE(find<QLineEdit>(fx, "Hersteller_Edit")->text(), QStringLiteral("ABC"));
    QCOMPARE(find<QLineEdit>(fx, "Generation_Edit")->text(), QStringLiteral("01"));
    QCOMPARE(ctl::Text(find<QLineEdit>(fx, "PAdrEN1434_MaskEdit")), QStringLiteral("  5"));
    QCOMPARE(ctl::Text(find<QLineEdit>(fx, "IDEN1434_MaskEdit")), QStringLiteral("87654321"));
    // Medium 0x07 is shown as "Water", and the version shows as generation "01".
    QCOMPARE(find<QComboBox>(fx, "MedEN1434_ComboBox")->currentText(), QStringLiteral("Water"));

    // New primary address 7, with automatic readout.
    fx.form->RAW_CheckBox->setChecked(true);
    ctl::SetMasked(find<QLineEdit>(fx, "PAdrEN1434_MaskEdit"), QStringLiteral("7"));
    find<QPushButton>(fx, "PAdrWEN1434_Button")->click();
    // The address write moves the meter to 7 in both rows; only the read-back differs.
    QCOMPARE(int(m_meter->address), 7);

    if (readBackAnswers) {
        // From 254 the read-back reaches the moved meter, raises nothing and shows "  7".
        QVERIFY(fx.messages.take().isEmpty());
        QCOMPARE(ctl::Text(find<QLineEdit>(fx, "PAdrEN1434_MaskEdit")), QStringLiteral("  7"));
    } else {
        // Nobody answers at 5 any more: the read-back reports no response and leaves the field.
        const auto after = fx.messages.take();
        QCOMPARE(after.size(), 1);
        QVERIFY(after.first().text.startsWith(QLatin1String("No response from device.")));
        QCOMPARE(ctl::Text(find<QLineEdit>(fx, "PAdrEN1434_MaskEdit")), QStringLiteral("  7"));
        // Pointing the global address at 7, clearing the page field and reading again proves the
        // meter now answers at 7.
        ctl::SetMasked(fx.form->PPAdrG_MaskEdit, QStringLiteral("7"));
        ctl::SetMasked(find<QLineEdit>(fx, "PAdrEN1434_MaskEdit"), QString());
        find<QPushButton>(fx, "ReadEN1434_Button")->click();
        QVERIFY(fx.messages.take().isEmpty());
        QCOMPARE(ctl::Text(find<QLineEdit>(fx, "PAdrEN1434_MaskEdit")), QStringLiteral("  7"));
    }
    // The buttons must be enabled again after both the failed and the successful read-back.
    for (const char *b : {"ReadEN1434_Button", "PAdrWEN1434_Button", "Verbindung_Button"})
        QVERIFY2(find<QPushButton>(fx, b)->isEnabled(), b);
}

// Opens the page through its handler with the global address 5, then writes the ID alone and
// afterwards ID and medium together.
void TstEN1434E2E::writeIdAndMedium()
{
    ShellFixture fx(settingsFor(QStringLiteral("mem:") + m_port));
    ctl::SetMasked(fx.form->PPAdrG_MaskEdit, QStringLiteral("5"));
    fx.form->CallHandler(QStringLiteral("EN1434_ButtonClick"));

    ctl::SetMasked(find<QLineEdit>(fx, "IDEN1434_MaskEdit"), QStringLiteral("1234"));
    find<QPushButton>(fx, "IDWEN1434_Button")->click();
    // The ID is padded to eight digits on the meter.
    QCOMPARE(m_meter->idText(), QStringLiteral("00001234"));

    ctl::SetMasked(find<QLineEdit>(fx, "IDEN1434_MaskEdit"), QStringLiteral("55667788"));
    find<QComboBox>(fx, "MedEN1434_ComboBox")->setCurrentIndex(22); // "Cold water"
    // Checked so the medium write is followed by a read-back that fills the page with the meter's
    // new state.
    fx.form->RAW_CheckBox->setChecked(true);
    find<QPushButton>(fx, "MedWEN1434_Button")->click();
    QCOMPARE(m_meter->idText(), QStringLiteral("55667788"));
    QCOMPARE(int(m_meter->medium), 22);
    // The ID and medium write must leave the manufacturer as it was.
    QCOMPARE(m_meter->manufacturerText(), QStringLiteral("ABC"));
    // Read back: the page shows the device's new state.
    QCOMPARE(ctl::Text(find<QLineEdit>(fx, "IDEN1434_MaskEdit")), QStringLiteral("55667788"));
    QCOMPARE(find<QComboBox>(fx, "MedEN1434_ComboBox")->currentIndex(), 22);
    QVERIFY(fx.messages.take().isEmpty());
}

// Sends a custom string through to the meter, then the resets and NKE at the address the string
// set.
void TstEN1434E2E::customStringReachesDevice()
{
    ShellFixture fx(settingsFor(QStringLiteral("mem:") + m_port));
    ctl::SetMasked(fx.form->PPAdrG_MaskEdit, QStringLiteral("5"));
    // A record the meter applies (primary address 9), written as a custom string with a blank group.
    find<QLineEdit>(fx, "CSEN1434_MaskEdit")->setText(QStringLiteral("01_  _7A_09"));
    // "01_  _7A_09" skips the blank group and sends 01 7A 09, which the meter applies as primary
    // address 9.
    find<QPushButton>(fx, "WriteEN1434_Button")->click();
    for (const auto &m : fx.messages.messages) // explains a failure
        qWarning() << m.caption << m.text << m_bus->logText();
    QVERIFY(fx.messages.take().isEmpty());
    QCOMPARE(int(m_meter->address), 9);

    // Resets and NKE are acknowledged; the sub-code reaches the device.
    ctl::SetMasked(fx.form->PPAdrG_MaskEdit, QStringLiteral("9"));
    find<QLineEdit>(fx, "AppResSubEN1434_MaskEdit")->setText(QStringLiteral("3C"));
    find<QPushButton>(fx, "AppResSubEN1434_Button")->click();
    QCOMPARE(m_meter->lastResetSubCode, 0x3C);
    find<QPushButton>(fx, "AppResEN1434_Button")->click();
    // A plain reset sets lastResetSubCode to -1, so it replaces the 0x3C left by the sub-code
    // reset.
    QCOMPARE(m_meter->lastResetSubCode, -1);
    find<QPushButton>(fx, "SNDNKEEN1434_Button")->click();
    QVERIFY(fx.messages.take().isEmpty());
    QCOMPARE(fx.form->ProgressBar1->value(), 100);
}

void TstEN1434E2E::customSavedAndRestored()
{
    // The temporary directory outlives the inner scope, so the copied settings file stays readable
    // for the second fixture.
    QString ini;
    QTemporaryDir keep;
    {
        ShellFixture fx(settingsFor(QStringLiteral("mem:") + m_port));
        find<QLineEdit>(fx, "CSEN1434_MaskEdit")->setText(QStringLiteral("0C_79_  _12"));
        const QString full = ctl::Text(find<QLineEdit>(fx, "CSEN1434_MaskEdit"));
        find<QPushButton>(fx, "CSIniEN1434_Button")->click();
        QVERIFY(fx.messages.take().isEmpty());
        ini = keep.filePath(QStringLiteral("copy.ini"));
        // The copy is taken right after the save and before the read-only attempt, so it holds the
        // saved custom string.
        QVERIFY(QFile::copy(fx.ini, ini));

        // A read-only settings file is refused and left as it was.
        const QByteArray before = fx.fileContent();
        // Owner-read-only makes the save fail; write permission is given back before the content
        // compare.
        QFile::setPermissions(fx.ini, QFile::ReadOwner);
        find<QLineEdit>(fx, "CSEN1434_MaskEdit")->setText(QStringLiteral("FF"));
        find<QPushButton>(fx, "CSIniEN1434_Button")->click();
        const auto msgs = fx.messages.take();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs.first().caption, QStringLiteral("Error in file"));
        QCOMPARE(msgs.first().text, QStringLiteral("Ini file is write protected!"));
        QFile::setPermissions(fx.ini, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(fx.fileContent(), before);

        // Restored at the next start.
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A second fixture started from the copy's content must show the same full masked text,
        // blanks included.
        ShellFixture next(f.readAll());
        QCOMPARE(ctl::Text(next.form->findChild<QLineEdit *>(QStringLiteral("CSEN1434_MaskEdit"))), full);
    }
}

SHELL_TEST_MAIN(TstEN1434E2E)
#include "tst_en1434_e2e.moc"
