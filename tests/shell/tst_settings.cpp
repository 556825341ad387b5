// Settings file: defaults, port selection, keywords, exclusive mode, the
// write-back on close (atomic, read-only files left alone, User/Mode/Custom
// kept) and the single-key access of the pages.
#include "shellfixture.h"

#include "ui/controls.h"
#include "support/fakeslave.h"

#include <QDir>
#include <QFileInfo>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>

// Qt Test class for the settings file and the controls it drives. Each private slot runs as a
// test, and a slot ending in _data fills the rows for the slot of the same name without that
// suffix. Each test builds its own ShellFixture, so every test starts from a fresh window and its
// own settings file.
class TstSettings : public QObject {
    Q_OBJECT

    static QStringList visibleTabs(TForm1 &f)
    {
        // Collects the object names of the pages whose tabs are visible, in tab order, so a
        // comparison catches both which pages show and where they stand.
        QStringList out;
        for (int i = 0; i < f.PageControl1->count(); ++i)
            if (f.PageControl1->isTabVisible(i))
                out << f.PageControl1->widget(i)->objectName();
        return out;
    }

    // Opens a new QSettings on the file at each call, so the value comes from what is on disk at
    // that moment. Every key is looked up in the Data group, and a missing key gives an empty
    // string.
    static QString iniValue(const QString &ini, const QString &key)
    {
        QSettings s(ini, QSettings::IniFormat);
        return s.value(QStringLiteral("Data/") + key).toString();
    }

private slots:
    // Without a settings file the form starts with the defaults, shows only the first page and
    // keeps every keyword control off; closing then creates the file with the Data section alone.
    void missingFileGivesDefaultsAndIsCreatedOnClose()
    {
        ShellFixture fx{QByteArray()}; // no file
        TForm1 &f = *fx.form;
        QVERIFY(!QFile::exists(fx.ini));
        // Defaults: port COM1, 3 retries, timeout 0, command delay 2000, the port not held open
        // and raw data off.
        QCOMPARE(f.Comport_Box->currentText(), QStringLiteral("COM1"));
        QCOMPARE(f.Sio().Retries(), uint8_t(3));
        QCOMPARE(f.Sio().Timeout(), uint16_t(0));
        QCOMPARE(f.Sio().CommandDelay(), uint16_t(2000));
        QVERIFY(!f.COM_Open_CheckBox->isChecked());
        QVERIFY(!f.Sio().KeepOpen());
        QVERIFY(!f.RawDataFlag);
        QCOMPARE(visibleTabs(f), QStringList{QStringLiteral("TabSheet1")});
        QCOMPARE(f.PageControl1->currentWidget()->objectName(), QStringLiteral("TabSheet1"));
        // The address field and CurrentAddress agree on 254 before any input.
        QCOMPARE(ctl::Text(f.PPAdrG_MaskEdit), QStringLiteral("254"));
        QCOMPARE(f.CurrentAddress(), uint8_t(254));
        // The leading space belongs to the item text: the baud list pads its entries to the width
        // of '  300'.
        QCOMPARE(f.Br_Box->currentText(), QStringLiteral(" 2400"));
        QCOMPARE(f.MBr_Box->currentText(), QStringLiteral(" 2400"));
        QVERIFY(!f.IDOEna_CheckBox->isChecked());
        QVERIFY(!f.IDOpto_MaskEdit->isEnabled());
        QVERIFY(!f.IDOptok_MaskEdit->isEnabled());
        // Controls found by name are checked only when they exist, so a page that is not built
        // does not fail the test; without the K71PLANOR mode the whole M4 group stays hidden.
        for (const char *name : {"M4_Button", "M2_Button", "M24Man_Button", "M24Man_MaskEdit"})
            if (auto *w = f.findChild<QWidget *>(QLatin1String(name)))
                QVERIFY2(w->isHidden(), name);
        // Each keyword-gated control starts disabled while neither User nor Mode is set.
        for (const char *name : {"UpdOpto_Checkbox", "UpdOptok_CheckBox", "IntervalWZM_MaskEdit", "MoreWr_CheckBox",
                                 "TypOpto_CheckBox"})
            if (auto *w = f.findChild<QWidget *>(QLatin1String(name)))
                QVERIFY2(!w->isEnabled(), name);

        f.Sio().SetCommandDelay(0); // what the close writes back
        f.close();
        // A close that can write the file shows no message box.
        QVERIFY(fx.messages.messages.isEmpty());
        QVERIFY(QFile::exists(fx.ini));
        QCOMPARE(iniValue(fx.ini, QStringLiteral("Port")), QStringLiteral("COM1"));
        // Portao is written as the text false, in lower case.
        QCOMPARE(iniValue(fx.ini, QStringLiteral("Portao")), QStringLiteral("false"));
        QCOMPARE(iniValue(fx.ini, QStringLiteral("Retries")), QStringLiteral("3"));
        QCOMPARE(iniValue(fx.ini, QStringLiteral("Timeout")), QStringLiteral("0"));
        // Commanddelay reads 0 here only because of the SetCommandDelay call before the close; the
        // loaded default 2000 would otherwise be written.
        QCOMPARE(iniValue(fx.ini, QStringLiteral("Commanddelay")), QStringLiteral("0"));
        QSettings s(fx.ini, QSettings::IniFormat);
        // The write-back creates no group but Data.
        QCOMPARE(s.childGroups(), QStringList{QStringLiteral("Data")});
    }

    // Stored Port value against the port the box ends up with: COM1 to COM32, a device path and a
    // tcp gateway address are kept, while COM0, COM33, an empty value and plain text such as xyz
    // fall back to COM1.
    void portSelection_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("selected");
        QTest::newRow("COM12") << "COM12" << "COM12";
        QTest::newRow("COM32") << "COM32" << "COM32";
        QTest::newRow("xyz") << "xyz" << "COM1";
        QTest::newRow("COM0") << "COM0" << "COM1";
        QTest::newRow("COM33 keeps no empty port") << "COM33" << "COM1";
        QTest::newRow("device path") << "/dev/ttyUSB7" << "/dev/ttyUSB7";
        QTest::newRow("gateway") << "tcp://127.0.0.1:10001" << "tcp://127.0.0.1:10001";
        QTest::newRow("empty") << "" << "COM1";
    }
    void portSelection()
    {
        QFETCH(QString, stored);
        QFETCH(QString, selected);
        // The stored value is spliced into the file as raw UTF-8 bytes; the empty row gives a
        // Port= line with nothing after it.
        ShellFixture fx("[Data]\nPort=" + stored.toUtf8() + "\nCommanddelay=0\n");
        QCOMPARE(fx.form->Comport_Box->currentText(), selected);
        // The chosen name must be an item of the list, not only text in the edit line, so a kept
        // device path or gateway address is added as an item.
        QVERIFY(fx.form->Comport_Box->findText(selected) >= 0);
        QCOMPARE(fx.form->Sio().DeviceName(), selected);
        // Loading the settings sets the device name without opening the port when Portao is
        // absent.
        QVERIFY(!fx.form->Sio().IsOpen());
        // For COMn the index is n - 1 because the list begins with COM1 to COM32: COM12 gives
        // index 11 and the fallback COM1 gives index 0.
        if (selected.startsWith(QLatin1String("COM")))
            QCOMPARE(fx.form->Comport_Box->currentIndex(), selected.mid(3).toInt() - 1);
        fx.form->close();
        // The close writes back the port actually chosen, so a rejected value such as xyz is
        // replaced by COM1 in the file.
        QCOMPARE(iniValue(fx.ini, QStringLiteral("Port")), selected);
    }

    // The box is editable so any port name can be typed; the first 32 items are COM1 to COM32 in
    // order, and further items may follow.
    void portListStartsWithCom1ToCom32()
    {
        ShellFixture fx;
        QComboBox *box = fx.form->Comport_Box;
        QVERIFY(box->count() >= 32);
        QVERIFY(box->isEditable());
        for (int i = 0; i < 32; ++i)
            QCOMPARE(box->itemText(i), QStringLiteral("COM%1").arg(i + 1));
    }

    // Section name and keys are matched whatever their case: [data], port, RETRIES and
    // commandDelay are all read.
    void keysAndSectionInAnyCase()
    {
        ShellFixture fx("[data]\nport=COM3\nRETRIES=7\ncommandDelay=0\n");
        QCOMPARE(fx.form->Comport_Box->currentText(), QStringLiteral("COM3"));
        QCOMPARE(fx.form->Sio().Retries(), uint8_t(7));
        QCOMPARE(fx.form->Sio().CommandDelay(), uint16_t(0));
    }

    // Each numeric key against its field's range: a value outside it is an
    // error like a value that is no number, and the default is kept (never
    // cut to the field's width: Retries=256 would be 0, unlimited attempts).
    void numberRanges_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qlonglong>("value");
        QTest::addColumn<QString>("error"); // empty: accepted
        // Expected message templates; for Retries=256 the range message reads '256' is out of
        // range 0..255 (Retries in /x/tessam.ini), with the path in native separators.
        const QString range = QStringLiteral("'%1' is out of range %2 (%3 in %4)");
        const QString bad = QStringLiteral("'%1' is not a valid integer value (%2 in %3)");
        struct Row {
            const char *key, *text;
            qlonglong value;
            const char *range; // nullptr: accepted; "" : not a number
        };
        // The value column is what Number returns: the parsed number when accepted, otherwise the
        // key's default, 3 for Retries, 0 for Timeout and 2000 for Commanddelay. Surrounding
        // spaces and a leading plus are accepted, while a fraction, a hex prefix, a non-ASCII
        // digit, an inner space or a number beyond 64 bits counts as no number, not as out of
        // range.
        const Row rows[] = {
            {"Retries", "0", 0, nullptr},   // unlimited attempts, as before
            {"Retries", "1", 1, nullptr},
            {"Retries", "255", 255, nullptr},
            {"Retries", " 7 ", 7, nullptr},
            {"Retries", "+5", 5, nullptr},
            {"Retries", "256", 3, "0..255"},
            {"Retries", "258", 3, "0..255"},
            {"Retries", "-1", 3, "0..255"},
            {"Retries", "many", 3, ""},
            {"Retries", "", 3, ""},
            {"Retries", "3.5", 3, ""},
            {"Retries", "0x10", 3, ""},
            {"Retries", "\u0663", 3, ""}, // Arabic-Indic three
            {"Retries", "99999999999999999999", 3, ""},
            {"Timeout", "0", 0, nullptr},
            {"Timeout", "65535", 65535, nullptr},
            {"Timeout", "65536", 0, "0..65535"},
            {"Timeout", "70000", 0, "0..65535"},
            {"Timeout", "-1", 0, "0..65535"},
            {"Commanddelay", "0", 0, nullptr},
            {"Commanddelay", "65535", 65535, nullptr},
            {"Commanddelay", "65536", 2000, "0..65535"},
            {"Commanddelay", "-2000", 2000, "0..65535"},
            {"Commanddelay", "2 000", 2000, ""},
        };
        // The path is turned into native separators because the expected messages hold it in that
        // form.
        const QString file = QDir::toNativeSeparators(QStringLiteral("/x/tessam.ini"));
        for (const Row &r : rows) {
            const QString key = QString::fromLatin1(r.key);
            const QString text = QString::fromUtf8(r.text);
            QString error;
            // A non-empty range gives the out-of-range message, an empty one the not-a-number
            // message, and nullptr leaves the error empty.
            if (r.range && *r.range)
                error = range.arg(text, QString::fromLatin1(r.range), key, file);
            else if (r.range)
                error = bad.arg(text, key, file);
            // Row names come out as key=text, such as Retries=256.
            QTest::addRow("%s=%s", r.key, r.text) << key << text << r.value << error;
        }
    }
    void numberRanges()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(qlonglong, value);
        QFETCH(QString, error);
        const TSettings settings(QStringLiteral("/x/tessam.ini"));
        // The error string starts as unset, so an accepted row, which expects an empty string,
        // shows that Number clears it rather than leaving it untouched.
        QString got = QStringLiteral("unset");
        QCOMPARE(settings.Number(key, text, &got), value);
        QCOMPARE(got, error);
    }

    // Bad values loaded through the form: each out-of-range key gives one message box captioned
    // Tessam and one Exception! log line, and the key keeps its default; the last row shows that
    // the edge values 0 and 65535 pass without a message.
    void outOfRangeIsReportedAndDefaultKept_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<int>("retries");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("messages");
        // Commanddelay=0 sits in every row, so the expected delay is 0 unless that key is itself
        // out of range, as in the all-three row where it falls back to 2000.
        QTest::newRow("Retries=256") << QByteArray("Retries=256\nCommanddelay=0\n") << 3 << 0 << 0 << 1;
        QTest::newRow("Retries=-1") << QByteArray("Retries=-1\nCommanddelay=0\n") << 3 << 0 << 0 << 1;
        QTest::newRow("Timeout=-1") << QByteArray("Timeout=-1\nCommanddelay=0\n") << 3 << 0 << 0 << 1;
        QTest::newRow("all three") << QByteArray("Retries=258\nTimeout=70000\nCommanddelay=65536\n") << 3 << 0
                                   << 2000 << 3;
        QTest::newRow("edges accepted") << QByteArray("Retries=0\nTimeout=65535\nCommanddelay=0\n") << 0
                                        << 65535 << 0 << 0;
    }
    void outOfRangeIsReportedAndDefaultKept()
    {
        QFETCH(QByteArray, settings);
        QFETCH(int, retries);
        QFETCH(int, timeout);
        QFETCH(int, delay);
        QFETCH(int, messages);
        ShellFixture fx("[Data]\n" + settings);
        QCOMPARE(int(fx.form->Sio().Retries()), retries);
        QCOMPARE(int(fx.form->Sio().Timeout()), timeout);
        QCOMPARE(int(fx.form->Sio().CommandDelay()), delay);
        // The message count equals the number of bad keys: loading goes on after a bad key and
        // reports the next one too.
        QCOMPARE(fx.messages.messages.size(), messages);
        for (const auto &m : fx.messages.messages) {
            QCOMPARE(m.caption, QStringLiteral("Tessam"));
            QVERIFY2(m.text.contains(QStringLiteral("out of range")), qPrintable(m.text));
        }
        // Each message box comes with exactly one Exception! line in the log.
        QCOMPARE(fx.form->LogLines().count(QStringLiteral("Exception!")), messages);
    }

    // A value that is no number is reported with its text in the message, and loading still
    // finishes with the first page current.
    void badNumberIsReportedAndDefaultKept()
    {
        ShellFixture fx("[Data]\nRetries=many\nCommanddelay=0\n");
        QCOMPARE(fx.form->Sio().Retries(), uint8_t(3));
        QCOMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages.at(0).caption, QStringLiteral("Tessam"));
        QVERIFY(fx.messages.messages.at(0).text.contains(QStringLiteral("many")));
        QVERIFY(fx.form->LogLines().contains(QStringLiteral("Exception!")));
        QCOMPARE(fx.form->PageControl1->currentWidget()->objectName(), QStringLiteral("TabSheet1"));
    }

    // User and Mode keywords against what they unlock. The words match whatever their case, such
    // as plave, Dwix and toblune, but a longer word that starts with a keyword, such as PLAVEX or
    // TOBLUNEX, unlocks nothing. The enabled column lists the gated controls that must be enabled,
    // m4Shown is whether the M4 group shows, and raw is RawDataFlag.
    void keywords_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<bool>("m4Shown");
        QTest::addColumn<bool>("raw");
        const QStringList none;
        QTest::newRow("none") << "" << "" << none << false << false;
        QTest::newRow("plave lower case")
            << "plave" << "" << QStringList{"UpdOpto_Checkbox", "UpdOptok_CheckBox"} << false << false;
        QTest::newRow("QOT") << "QOT" << "" << QStringList{"IntervalWZM_MaskEdit"} << false << false;
        QTest::newRow("DWIX") << "Dwix" << "" << QStringList{"MoreWr_CheckBox"} << false << false;
        QTest::newRow("VORMATIK") << "" << "vormatik" << QStringList{"TypOpto_CheckBox"} << false << false;
        QTest::newRow("K71PLANOR") << "" << "K71PLANOR" << none << true << false;
        QTest::newRow("TOBLUNE lower case") << "" << "toblune" << none << false << true;
        QTest::newRow("unknown") << "PLAVEX" << "TOBLUNEX" << none << false << false;
    }
    void keywords()
    {
        QFETCH(QString, user);
        QFETCH(QString, mode);
        QFETCH(QStringList, enabled);
        QFETCH(bool, m4Shown);
        QFETCH(bool, raw);
        // Controls of pages not built yet are skipped.
        ShellFixture fx("[Data]\nUser=" + user.toUtf8() + "\nMode=" + mode.toUtf8() + "\nCommanddelay=0\n");
        TForm1 &f = *fx.form;
        // Of these rows only TOBLUNE in Mode sets RawDataFlag.
        QCOMPARE(f.RawDataFlag, raw);
        const QStringList controls = {"UpdOpto_Checkbox", "UpdOptok_CheckBox", "IntervalWZM_MaskEdit",
                                      "MoreWr_CheckBox", "TypOpto_CheckBox"};
        // Every gated control is checked both ways: enabled when listed in the row, disabled
        // otherwise.
        for (const QString &name : controls)
            if (auto *w = f.findChild<QWidget *>(name))
                QCOMPARE(w->isEnabled(), enabled.contains(name));
        for (const char *name : {"M4_Button", "M2_Button", "M24Man_Button", "M24Man_MaskEdit"})
            if (auto *w = f.findChild<QWidget *>(QLatin1String(name)))
                QCOMPARE(!w->isHidden(), m4Shown);
    }

    // The Custom value is loaded into the EN1434 field; the test is skipped when that page is not
    // built.
    void customGoesIntoTheEn1434Field()
    {
        ShellFixture fx("[Data]\nCustom=0F 01 02\nCommanddelay=0\n");
        auto *cs = fx.form->findChild<QLineEdit *>(QStringLiteral("CSEN1434_MaskEdit"));
        if (!cs)
            QSKIP("EN1434 page not built");
        QString digits = ctl::Text(cs);
        // Mask placeholders and separating spaces are stripped so only the digits are compared:
        // Custom=0F 01 02 must give 0F0102 whatever the field's layout.
        digits.remove(QLatin1Char('_'));
        digits.remove(QLatin1Char(' '));
        QCOMPARE(digits, QStringLiteral("0F0102"));
    }

    // Portao=True opens the port as the settings are loaded and keeps it open; clearing the check
    // box releases it, and the close writes Portao=false.
    void portaoOpensThePortForTheWholeRun()
    {
        // The fake slave is created before the fixture, since the port mem:portao is opened while
        // the settings are loaded and the slave must already be there.
        FakeSlave slave(QStringLiteral("portao"));
        ShellFixture fx("[Data]\nPort=mem:portao\nPortao=True\nCommanddelay=0\n");
        TForm1 &f = *fx.form;
        QVERIFY(fx.messages.messages.isEmpty());
        QVERIFY(f.COM_Open_CheckBox->isChecked());
        QVERIFY(f.Sio().KeepOpen());
        QVERIFY(f.Sio().IsOpen());
        QCOMPARE(f.Sio().DeviceName(), QStringLiteral("mem:portao"));
        // The slave side sees the master's open, so the port was really opened and not only
        // flagged.
        QVERIFY(slave.port()->masterOpen());

        // Unchecking the box alone, without a close, clears KeepOpen and closes the port.
        f.COM_Open_CheckBox->setChecked(false);
        QVERIFY(!f.Sio().KeepOpen());
        QVERIFY(!f.Sio().IsOpen());
        f.close();
        QCOMPARE(iniValue(fx.ini, QStringLiteral("Portao")), QStringLiteral("false"));
    }

    void exclusivePortThatCannotBeOpened()
    {
        // /dev/null is no serial port: opening it fails with an exception of
        // the serial channel, reported through HandleException.
        ShellFixture fx("[Data]\nPort=/dev/null\nPortao=TRUE\nCommanddelay=0\n");
        TForm1 &f = *fx.form;
        // The failed open gives one message, yet the check box stays as the file set it while
        // KeepOpen is cleared and the port stays closed.
        QCOMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages.at(0).caption, QStringLiteral("Tessam"));
        QVERIFY(f.LogLines().contains(QStringLiteral("Exception!")));
        QVERIFY(f.COM_Open_CheckBox->isChecked());
        QVERIFY(!f.Sio().KeepOpen());
        QVERIFY(!f.Sio().IsOpen());
        // Loading goes on after the failure: the first page is current and the address field holds
        // 254.
        QCOMPARE(f.PageControl1->currentWidget()->objectName(), QStringLiteral("TabSheet1"));
        QCOMPARE(ctl::Text(f.PPAdrG_MaskEdit), QStringLiteral("254"));
        // A connect then tries the port again and reports the failure the same way.
        f.Verbindung_Button->click();
        QCOMPARE(fx.messages.messages.size(), 2);
        // After the failed connect the button is usable again and no override cursor is left
        // behind.
        QVERIFY(f.Verbindung_Button->isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // A file with a comment line, an unknown key and a second group: the close rewrites the
    // changed keys in place, appends Portao at the end of Data before the blank line, and keeps
    // everything else byte for byte, including the backslash under [Other].
    void writtenBackKeepsUserModeCustom()
    {
        ShellFixture fx("; technician's notes\n[Data]\nUser=plave\nMode=toblune\nCustom=0F,01\nPort=COM2\n"
                        "Retries=5\nTimeout=100\nCommanddelay=0\nExtra=kept\n\n[Other]\nKey=a\\b\n");
        TForm1 &f = *fx.form;
        // Index 4 is COM5 in the list that starts at COM1.
        f.Comport_Box->setCurrentIndex(4);
        // Retries goes from the loaded 5 to 2, which the close must write back.
        f.Sio().SetRetries(2);
        f.close();
        // Nothing is reported on a close that can write.
        QVERIFY(fx.messages.messages.isEmpty());
        QCOMPARE(iniValue(fx.ini, QStringLiteral("Port")), QStringLiteral("COM5"));
        QCOMPARE(iniValue(fx.ini, QStringLiteral("Portao")), QStringLiteral("false"));
        QCOMPARE(iniValue(fx.ini, QStringLiteral("Retries")), QStringLiteral("2"));
        QCOMPARE(iniValue(fx.ini, QStringLiteral("Timeout")), QStringLiteral("100"));
        QCOMPARE(iniValue(fx.ini, QStringLiteral("Commanddelay")), QStringLiteral("0"));
        QCOMPARE(iniValue(fx.ini, QStringLiteral("User")), QStringLiteral("plave"));
        QCOMPARE(iniValue(fx.ini, QStringLiteral("Mode")), QStringLiteral("toblune"));
        QCOMPARE(iniValue(fx.ini, QStringLiteral("Extra")), QStringLiteral("kept"));
        // Only the written keys' lines change: the rest is as the technician left it.
        QCOMPARE(fx.fileContent(), QByteArray("; technician's notes\n[Data]\nUser=plave\nMode=toblune\nCustom=0F,01\n"
                                              "Port=COM5\nRetries=2\nTimeout=100\nCommanddelay=0\nExtra=kept\n"
                                              "Portao=false\n\n[Other]\nKey=a\\b\n"));
        // No scratch files left next to the settings.
        QCOMPARE(QDir(fx.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("tessam.ini")});
    }

    // A read-only settings file is not written: the close reports Ini file is write protected!
    // under the caption Error in file, and the bytes stay as they were although the port was
    // changed.
    void readOnlyFileIsLeftAlone()
    {
        ShellFixture fx("[Data]\nPort=COM4\nCommanddelay=0\n");
        const QByteArray before = fx.fileContent();
        QFile::setPermissions(fx.ini, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        // Index 7 is COM8, different from the loaded COM4, so the close has a change to write.
        fx.form->Comport_Box->setCurrentIndex(7);
        fx.form->close();
        QCOMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages.at(0).caption, QStringLiteral("Error in file"));
        QCOMPARE(fx.messages.messages.at(0).text, QStringLiteral("Ini file is write protected!"));
        QCOMPARE(fx.fileContent(), before);
        // Write permission is given back before the fixture is destroyed.
        QFile::setPermissions(fx.ini, QFile::ReadOwner | QFile::WriteOwner);
    }

    void refusedWriteIsReportedAndFileKept()
    {
        // The folder refuses new files (as a protected folder does): the
        // atomic write cannot create its temporary file.
        if (::geteuid() == 0)
            QSKIP("folder permissions do not bind root");
        ShellFixture fx("[Data]\nPort=COM4\nCommanddelay=0\n");
        const QByteArray before = fx.fileContent();
        // The folder loses write permission while the file keeps its own, so a write in place
        // would still succeed; the unchanged bytes therefore show that the close writes through a
        // new file in the folder.
        QFile::setPermissions(fx.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        fx.form->close();
        // Permissions are restored right after the close and before any check, so a failing
        // QCOMPARE, which returns at once, cannot leave the folder unwritable.
        QFile::setPermissions(fx.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(fx.messages.messages.size(), 1);
        // The message names the settings file.
        QVERIFY(fx.messages.messages.at(0).text.contains(QStringLiteral("tessam.ini")));
        QCOMPARE(fx.fileContent(), before);
    }

    // Single-key access as the pages use it through TShell: ReadSetting returns the given default
    // for an absent key and finds a key whatever its case, and WriteSetting changes only its key
    // on disk. On a read-only file WriteSetting returns false, reports once, and the old value is
    // kept.
    void pagesReadAndWriteSingleKeys()
    {
        ShellFixture fx("[Data]\nCustom=01\nCommanddelay=0\nUser=QOT\n");
        TShell &shell = *fx.form;
        QCOMPARE(shell.ReadSetting(QStringLiteral("Custom")), QStringLiteral("01"));
        QCOMPARE(shell.ReadSetting(QStringLiteral("Absent"), QStringLiteral("dflt")), QStringLiteral("dflt"));
        QVERIFY(shell.WriteSetting(QStringLiteral("Custom"), QStringLiteral("0F 10 20")));
        QCOMPARE(shell.ReadSetting(QStringLiteral("custom")), QStringLiteral("0F 10 20"));
        // Writing Custom left the other key in the file untouched.
        QCOMPARE(iniValue(fx.ini, QStringLiteral("User")), QStringLiteral("QOT"));

        QFile::setPermissions(fx.ini, QFile::ReadOwner);
        QVERIFY(!shell.WriteSetting(QStringLiteral("Custom"), QStringLiteral("FF")));
        QCOMPARE(fx.messages.messages.size(), 1);
        QCOMPARE(fx.messages.messages.at(0).text, QStringLiteral("Ini file is write protected!"));
        // The refused write changed nothing, also as seen through ReadSetting.
        QCOMPARE(shell.ReadSetting(QStringLiteral("Custom")), QStringLiteral("0F 10 20"));
        QFile::setPermissions(fx.ini, QFile::ReadOwner | QFile::WriteOwner);
    }

    // The default name is the executable's whole file name, extension included, in lower case with
    // .ini appended, placed in the current working directory.
    void defaultFileNameIsTheExecutableInLowerCase()
    {
        const QString name = TSettings::DefaultFileName();
        QCOMPARE(QFileInfo(name).fileName(),
                 QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLower() + QStringLiteral(".ini"));
        QCOMPARE(QFileInfo(name).absolutePath(), QDir::current().absolutePath());
    }

    void globalPortControls()
    {
        // Two fake slaves, so both mem: names can be opened.
        FakeSlave a(QStringLiteral("porta")), b(QStringLiteral("portb"));
        ShellFixture fx("[Data]\nPort=mem:porta\nCommanddelay=0\n");
        TForm1 &f = *fx.form;
        // A typed port name is taken when typing ends; the port is tried and closed.
        f.Comport_Box->lineEdit()->setText(QStringLiteral("mem:portb"));
        // setText alone does not emit editingFinished, so the signal is emitted by hand, as the
        // end of typing would.
        emit f.Comport_Box->lineEdit()->editingFinished();
        QCOMPARE(f.Sio().DeviceName(), QStringLiteral("mem:portb"));
        // The typed port is tried and closed again, so it is not left open.
        QVERIFY(!f.Sio().IsOpen());
        // The PC's baud rate: 9600 taken, port left closed.
        f.Br_Box->setCurrentIndex(2);
        // setCurrentIndex does not emit activated, so it is emitted by hand; index 2 is ' 9600' in
        // the list '  300| 2400| 9600'.
        emit f.Br_Box->activated(2);
        QCOMPARE(f.Sio().BaudValue(), 9600);
        QVERIFY(!f.Sio().IsOpen());
        // Optical mode: 2400 and the wake-up burst.
        f.Opto_CheckBox->setChecked(true);
        // Optical mode sets the box and the channel to 2400 and turns on the wake-up burst;
        // unchecking turns the burst off again.
        QCOMPARE(f.Br_Box->currentText(), QStringLiteral(" 2400"));
        QCOMPARE(f.Sio().BaudValue(), 2400);
        QVERIFY(f.Sio().WakeUpFirst());
        f.Opto_CheckBox->setChecked(false);
        QVERIFY(!f.Sio().WakeUpFirst());
        // Inductive head: RTS held off.
        f.MDK_CheckBox->setChecked(true);
        // The RTS setting follows the check box both ways.
        QVERIFY(f.Sio().RtsOff());
        f.MDK_CheckBox->setChecked(false);
        QVERIFY(!f.Sio().RtsOff());
        // None of these changes shows a message box.
        QVERIFY(fx.messages.messages.isEmpty());
    }

    // The global controls and the optical-interface ID group: caption (or
    // displayed text, or list items joined by '|'), hint as tool tip and
    // status tip, and edit mask.
    void globalControls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("mask");
        // Adds one row; the mask defaults to empty for controls that are not edits.
        auto row = [](const char *name, const char *text, const char *hint, const char *mask = "") {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(text)
                                << QString::fromLatin1(hint) << QString::fromLatin1(mask);
        };
        // The leading spaces pad each baud item to the width of the longest.
        row("Br_Box", "  300| 2400| 9600", "");
        row("MBr_Box", "  300| 2400| 9600", "Set new baudrate in M-Bus device");
        row("COM_Open_CheckBox", "Com-Port exclusive", "Open Com-Port exclusive");
        row("Opto_CheckBox", "Z&VEI optical mode", "Communication by optical head (only at 2400 baud !)");
        row("MDK_CheckBox", "MDK (Sensus)", "Inductive Head (MDK, Sensus)");
        // Masks are compared verbatim as the text of the delphiMask property.
        row("PPAdrG_MaskEdit", "254", "Primary address for confguration (254)", "!999;1; ");
        row("IDG_Button", "&S", "");
        row("Verbindung_Button", "Connec&t to meter", "Read and identify the device");
        row("RAW_CheckBox", "Autom&. readout", "");
        row("Memo1", "", "Window for communication log");
        row("ClearMemo1_Button", "Erase &log", "Erases the contents of the log window");
        row("BitBtn1", "E&xit", "");
        row("EN1434_Button", "EN1434", "");
        // An ID field that is still empty displays eight spaces.
        row("IDOpto_MaskEdit", "        ", "Programmable M-Bus ID of heat meter", "!99999999;1; ");
        row("IDOEna_CheckBox", "&Manual input of ID", "Activate input field for ID");
        row("IDOSSEnable_Button", "Use Fab. no. as &ID", "Use fabrication no. as ID");
        row("IDOptok_MaskEdit", "        ", "Programmable M-Bus ID of cooling meter", "!99999999;1; ");
        row("IDOkEna_CheckBox", "&Manual input of ID", "Activate input field for ID");
        row("IDOkSSEnable_Button", "Use Fab. no. as &ID", "Use fabrication no. as ID");
        row("TabSheet1", "In&fo", "Summary of supported meters");
        row("TabSheet3", "Pulse &1", "Pulse counter 1");
    }
    // The shown text is read by widget type: buttons and check boxes give their text, line edits
    // their displayed text and mask, combo boxes their items joined by |, and pages of
    // PageControl1 their tab text and tab tool tip.
    void globalControls()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, hint);
        QFETCH(QString, mask);
        ShellFixture fx;
        TForm1 &f = *fx.form;
        QWidget *w = f.findChild<QWidget *>(name);
        QVERIFY(w);
        QString shown;
        // tabHint starts as the hint, so the last check only bites for pages, whose tab tool tip
        // replaces it.
        QString tabHint = hint;
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            shown = b->text();
        } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
            shown = e->displayText();
            QCOMPARE(e->property("delphiMask").toString(), mask);
        } else if (auto *c = qobject_cast<QComboBox *>(w)) {
            QStringList items;
            for (int i = 0; i < c->count(); ++i)
                items << c->itemText(i);
            shown = items.join(QLatin1Char('|'));
        } else if (const int tab = f.PageControl1->indexOf(w); tab >= 0) {
            shown = f.PageControl1->tabText(tab);
            tabHint = f.PageControl1->tabToolTip(tab);
        }
        QCOMPARE(shown, text);
        // Every widget, pages included, carries the hint both as tool tip and status tip.
        QCOMPARE(w->toolTip(), hint);
        QCOMPARE(w->statusTip(), hint);
        QCOMPARE(tabHint, hint);
    }

    // Label text against the object name of its buddy; an empty buddy means the label has none.
    void labels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("buddy");
        QTest::newRow("M-Bus") << "M-Bus" << "";
        QTest::newRow("Address") << "&Address:" << "PPAdrG_MaskEdit";
        QTest::newRow("New M-Bus") << "&New M-Bus" << "MBr_Box";
        QTest::newRow("Baudrate") << "Baudrate:" << "";
        QTest::newRow("Manufact.") << "Manufact.:" << "Hersteller_Edit";
        QTest::newRow("Generation") << "Generation:" << "Generation_Edit";
        QTest::newRow("Type") << "Type:" << "Typ_Edit";
        QTest::newRow("State") << "State:" << "Status_Edit";
    }
    void labels()
    {
        QFETCH(QString, text);
        QFETCH(QString, buddy);
        ShellFixture fx;
        // The window's own labels; the device pages use some of the same texts.
        QLabel *found = nullptr;
        // The first pass takes only labels outside PageControl1; the second pass changes nothing
        // once found is set, so it only fills in when the first found nothing.
        for (QLabel *l : fx.form->findChildren<QLabel *>())
            if (l->text() == text && !found && !fx.form->PageControl1->isAncestorOf(l))
                found = l;
        for (QLabel *l : fx.form->findChildren<QLabel *>())
            if (l->text() == text && !found)
                found = l;
        QVERIFY(found);
        QCOMPARE(found->buddy() ? found->buddy()->objectName() : QString(), buddy);
        // A line edit buddy must be read-only, except the address field, which takes input.
        if (auto *e = qobject_cast<QLineEdit *>(found->buddy()))
            QVERIFY(e->isReadOnly() == (buddy != QLatin1String("PPAdrG_MaskEdit")));
    }

    void captionAndLinksAtShow()
    {
        ShellFixture fx;
        QUrl opened;
        // The OpenUrl hook is replaced so a click records the URL instead of starting a browser or
        // mail program.
        fx.form->OpenUrl = [&](const QUrl &u) { opened = u; };
        fx.form->show();
        // The caption and the links are set when the window is shown, so the checks wait until it
        // is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(fx.form.get()));
        QCOMPARE(fx.form->windowTitle(), QStringLiteral("KOBARIS TESSAM  M-Bus Configuration  V4.0"));
        QVERIFY(fx.form->Email_Label->text().startsWith(QStringLiteral("mailto:")));
        QVERIFY(!fx.form->Logo_Image->toolTip().isEmpty());
        QTest::mouseClick(fx.form->Http_Label, Qt::LeftButton);
        // The web link opens exactly the label's text.
        QCOMPARE(opened.toString(), fx.form->Http_Label->text());
        QTest::mouseClick(fx.form->Email_Label, Qt::LeftButton);
        QCOMPARE(opened.scheme(), QStringLiteral("mailto"));
    }
};

SHELL_TEST_MAIN(TstSettings)
#include "tst_settings.moc"
