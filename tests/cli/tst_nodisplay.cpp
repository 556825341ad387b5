// tessam --help and --version on a machine without a display: no platform
// plugin named, no X11 or Wayland display in the environment.
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {
QString Exe() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../tessam"); }
} // namespace

class TstNoDisplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(QFileInfo::exists(Exe()), qPrintable(Exe() + QStringLiteral(" not built"))); }

    void answers_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("out"); // a regular expression the whole output matches
        QTest::newRow("--version") << QStringList{"--version"} << "Tessam 4\\.0\n";
        QTest::newRow("-v") << QStringList{"-v"} << "Tessam 4\\.0\n";
        QTest::newRow("--help") << QStringList{"--help"}
                                << "Usage: \\S*tessam \\[options\\]\n(.|\n)*--settings <FILE>(.|\n)*--demo(.|\n)*--automation(.|\n)*";
        QTest::newRow("-h after an option") << QStringList{"--demo", "-h"} << "Usage: (.|\n)*";
    }
    void answers()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, out);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME"})
            env.remove(QString::fromLatin1(name));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(Exe(), args);
        QVERIFY(p.waitForStarted(10000));
        QVERIFY(p.waitForFinished(30000));
        const QString stdOut = QString::fromUtf8(p.readAllStandardOutput());
        const QString stdErr = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(QRegularExpression(QStringLiteral("\\A(?:%1)\\z").arg(out)).match(stdOut).hasMatch(), qPrintable(stdOut));
        QVERIFY2(stdErr.isEmpty(), qPrintable(stdErr));
    }
};

QTEST_GUILESS_MAIN(TstNoDisplay)
#include "tst_nodisplay.moc"
