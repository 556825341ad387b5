// Write with evidence, end to end on the EN1434 page and the simulator's
// generic meter: edited fields are highlighted, the read-back is compared
// with what was written (stored, stored differently, no answer), and
// ConfirmWrites=1 asks before anything is sent.
#include "shell/shellfixture.h"

#include "codec/separators.h"
#include "sim/bus.h"
#include "sim/en13757.h"
#include "ui/controls.h"
#include "ui/writecheck.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Builds the settings text: a [Data] section with the port, no command delay and one retry. extra
// is appended as is, so it must bring its own newline.
QByteArray SettingsFor(const QString &port, const QByteArray &extra = {})
{
    return "[Data]\nPort=" + port.toLatin1() + "\nCommanddelay=0\nRetries=1\n" + extra;
}

} // namespace

class TstWriteEvidence : public QObject {
    Q_OBJECT
    std::unique_ptr<sim::Bus> m_bus;
    sim::En13757Device *m_meter = nullptr;
    QString m_port;

    // Looks a control up by object name. A missing one stops the whole run through qFatal instead
    // of failing a single test.
    template <typename T> T *find(ShellFixture &fx, const char *name)
    {
        T *w = fx.form->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("missing control %s", name);
        return w;
    }
    // Opens the page at 5, reads it and types a new ID as a person does.
    QLineEdit *typeId(ShellFixture &fx, const QString &id)
    {
        ctl::SetMasked(fx.form->PPAdrG_MaskEdit, QStringLiteral("5"));
        // Setting address 5 and running the page's button handler opens the EN1434 page.
        fx.form->CallHandler(QStringLiteral("EN1434_ButtonClick"));
        find<QPushButton>(fx, "ReadEN1434_Button")->click(); // the page shows the device's values
        QLineEdit *field = find<QLineEdit>(fx, "IDEN1434_MaskEdit");
        // Watching starts after the read, so the device's values are the baseline and only the
        // typed ID counts as edited.
        writecheck::Watch(writecheck::PageOf(field));
        field->setFocus();
        // Selecting all makes the typed digits replace the read ID instead of adding to it.
        field->selectAll();
        QTest::keyClicks(field, id);
        return field;
    }
    QString log(ShellFixture &fx) { return fx.form->Memo1->toPlainText(); }

private slots:
    // Fixes the decimal and time separators once, so value texts do not vary between runs.
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }
    void init()
    {
        // The counter gives each test its own memory port name (evidence1, evidence2, ...), so a
        // new bus never meets the previous test's one.
        static int n = 0;
        m_port = QStringLiteral("evidence%1").arg(++n);
        m_bus = std::make_unique<sim::Bus>();
        QString error;
        // The cast relies on the en13757 spec creating an En13757Device. On failure the error text
        // is printed.
        m_meter = static_cast<sim::En13757Device *>(
            m_bus->addDevice(QStringLiteral("en13757:address=5,id=87654321,man=ABC,medium=7"), &error));
        QVERIFY2(m_meter, qPrintable(error));
        m_bus->publishMem(m_port);
    }
    // Resetting the bus drops the meter, so m_meter is valid only between init and cleanup.
    void cleanup() { m_bus.reset(); }

    // Typing marks the field; a read by the program gives it back the device's value.
    void editedFieldsHighlighted()
    {
        ShellFixture fx(SettingsFor(QStringLiteral("mem:") + m_port));
        QLineEdit *field = typeId(fx, QStringLiteral("12345678"));
        QVERIFY(writecheck::IsEdited(field));
        // A non-empty style sheet is the highlight of an edited field.
        QVERIFY(!field->styleSheet().isEmpty());
        const auto changes = writecheck::Edited(writecheck::PageOf(field));
        QCOMPARE(changes.size(), 1);
        // Each change records the device's value next to the value to be written.
        QCOMPARE(changes.first().device, QStringLiteral("87654321"));
        QCOMPARE(changes.first().written, QStringLiteral("12345678"));
        find<QPushButton>(fx, "ReadEN1434_Button")->click();
        // A read by the program restores the device value and clears both the mark and the
        // highlight.
        QCOMPARE(ctl::Text(field), QStringLiteral("87654321"));
        QVERIFY(!writecheck::IsEdited(field));
        QVERIFY(field->styleSheet().isEmpty());
    }

    void verified_data()
    {
        QTest::addColumn<bool>("stores");
        QTest::newRow("device stores the value") << true;
        QTest::newRow("device keeps its own") << false;
    }
    void verified()
    {
        QFETCH(bool, stores);
        m_meter->ignoresWrites = !stores;
        ShellFixture fx(SettingsFor(QStringLiteral("mem:") + m_port));
        QLineEdit *field = typeId(fx, QStringLiteral("12345678"));
        // The tooltip from before the write is kept to check that it comes back.
        const QString hint = field->toolTip();
        fx.form->RAW_CheckBox->setChecked(true);
        find<QPushButton>(fx, "IDWEN1434_Button")->click();
        // Neither outcome shows a message box. The result goes only to the log and the field.
        QVERIFY(fx.messages.take().isEmpty());
        if (stores) {
            QCOMPARE(m_meter->idText(), QStringLiteral("12345678"));
            QVERIFY(log(fx).endsWith(QStringLiteral("Write verified")));
            QVERIFY(!writecheck::IsDifferent(field));
            QCOMPARE(field->toolTip(), hint);
        } else {
            QCOMPARE(m_meter->idText(), QStringLiteral("87654321"));
            QVERIFY2(log(fx).contains(QStringLiteral("Write not verified: ")), qPrintable(log(fx)));
            QVERIFY(log(fx).contains(QStringLiteral("written 12345678, device reports 87654321")));
            QVERIFY(writecheck::IsDifferent(field));
            QCOMPARE(field->toolTip(), QStringLiteral("written 12345678, device reports 87654321"));
            QVERIFY(field->styleSheet().contains(QStringLiteral("border")));
            // The next edit gives the field its own hint back.
            QTest::keyClick(field, Qt::Key_Backspace);
            QCOMPARE(field->toolTip(), hint);
        }
    }

    void readBackUnanswered()
    {
        ShellFixture fx(SettingsFor(QStringLiteral("mem:") + m_port));
        typeId(fx, QStringLiteral("12345678"));
        fx.form->RAW_CheckBox->setChecked(true);
        // vanishAfter is set just before the click, so the read done in typeId is unaffected.
        m_meter->vanishAfter = 1; // acknowledges the write, then leaves the bus
        find<QPushButton>(fx, "IDWEN1434_Button")->click();
        QCOMPARE(m_meter->idText(), QStringLiteral("12345678"));
        const auto msgs = fx.messages.take();
        // The single box comes from the unanswered read-back, while the write itself is stored.
        QCOMPARE(msgs.size(), 1); // the read-back's "No response" box
        QVERIFY(log(fx).endsWith(QStringLiteral("Write not verified: the device did not answer the read-back")));
    }

    void confirmWrites()
    {
        ShellFixture fx(SettingsFor(QStringLiteral("mem:") + m_port, "ConfirmWrites=1\n"));
        typeId(fx, QStringLiteral("12345678"));
        // The queued No answers the confirmation box, whose text names the old and the new ID.
        fx.messages.queuedAnswers << TMessageService::Answer::No;
        find<QPushButton>(fx, "IDWEN1434_Button")->click();
        auto msgs = fx.messages.take();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs.first().caption, QStringLiteral("Confirm write"));
        QVERIFY2(msgs.first().text.contains(QStringLiteral("87654321 -> 12345678")), qPrintable(msgs.first().text));
        QCOMPARE(m_meter->idText(), QStringLiteral("87654321")); // nothing sent
        // No answer is queued for this click, and the ID is stored.
        find<QPushButton>(fx, "IDWEN1434_Button")->click();      // Yes
        QCOMPARE(m_meter->idText(), QStringLiteral("12345678"));
    }
};

SHELL_TEST_MAIN(TstWriteEvidence)
#include "tst_writeevidence.moc"
