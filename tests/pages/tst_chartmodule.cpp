// The chart module (Qt Charts) is loaded with the first chart, from places
// relative to the program only; when it can't be loaded the chart view says
// so where the chart would be, disables the PNG export (which needs it), keeps
// the SVG export (Tessam draws that itself) and nothing crashes. The loaded
// case is tst_charts.
#include "ui/chartmodule.h"
#include "ui/chartview.h"
#include "ui/msgbox.h"

#include "mbus/chartsvg.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

chart::Series Monthly()
{
    return chart::FromReadings(QStringLiteral("Monthly values"), {{QStringLiteral("31.01.26"), QStringLiteral("00118500"), QStringLiteral("Litre")},
                                                                  {QStringLiteral("28.02.26"), QStringLiteral("00120000"), QStringLiteral("Litre")},
                                                                  {QStringLiteral("31.03.26"), QStringLiteral("00123456"), QStringLiteral("Litre")}});
}

} // namespace

class TstChartModule : public QObject {
    Q_OBJECT
private slots:
    void candidatesAreBesideTheProgram();
    void missingModuleIsSaidAndNothingCrashes();
};

void TstChartModule::candidatesAreBesideTheProgram()
{
    const QString app = QDir::cleanPath(QCoreApplication::applicationDirPath());
    const QString parent = QDir::cleanPath(app + QStringLiteral("/.."));
    const QStringList files = ChartModuleCandidates();
    QVERIFY(files.size() >= 2);
    bool found = false;
    for (const QString &f : files) {
        // Every place follows the program's own folder: never a fixed or a
        // working-directory path another user could put a module into.
        QVERIFY2(QFileInfo(f).isAbsolute(), qPrintable(f));
        QVERIFY2(f.startsWith(parent + QLatin1Char('/')), qPrintable(f));
        QVERIFY2(QFileInfo(f).fileName().startsWith(QStringLiteral("tessam-charts")), qPrintable(f));
        found = found || QFileInfo(f).isFile();
    }
    // The build tree's module is one of them (the test program is in a folder below it).
    QVERIFY2(found, qPrintable(files.join(QLatin1Char(' '))));
    // The first is the installed place: the library folder beside the program's bin folder.
    QVERIFY2(files.first().contains(QStringLiteral("/tessam/tessam-charts")), qPrintable(files.first()));
}

void TstChartModule::missingModuleIsSaidAndNothingCrashes()
{
    QTemporaryDir empty;
    SetChartModuleDirsForTests({empty.path()});
    TRecordingMessageService boxes;
    TMessageService::install(&boxes);

    QWidget window;
    auto *v = new TChartView(&window, QStringLiteral("Chart_View"));
    window.show();
    QCOMPARE(v->ChartEmpty_Label->text(), QStringLiteral("No values to chart."));

    v->SetSeries({Monthly()});
    QVERIFY(v->Chart_ChartView == nullptr);
    QVERIFY(v->ChartEmpty_Label->isVisible());
    QVERIFY2(v->ChartEmpty_Label->text().startsWith(QStringLiteral("Charts are not available: tessam-charts")),
             qPrintable(v->ChartEmpty_Label->text()));
    QVERIFY(v->ChartEmpty_Label->text().contains(QStringLiteral("not found")));
    QVERIFY(!v->ChartPng_Button->isEnabled());
    QVERIFY(v->ChartSvg_Button->isEnabled());
    QCOMPARE(v->Current(), 0);

    // The SVG is written all the same; a PNG is refused with the reason.
    const QString svg = empty.filePath(QStringLiteral("chart.svg"));
    QVERIFY(v->SaveSvg(svg));
    QFile f(svg);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), chart::ToSvg({Monthly()}));
    const QString png = empty.filePath(QStringLiteral("chart.png"));
    QVERIFY(!v->SavePng(png));
    QVERIFY(!QFile::exists(png));
    QCOMPARE(boxes.messages.size(), 1);
    QCOMPARE(boxes.messages[0].caption, QStringLiteral("Error in file"));
    QVERIFY2(boxes.messages[0].text.contains(QStringLiteral("Charts are not available")), qPrintable(boxes.messages[0].text));

    // Back to no values: the usual text; again values: the reason again.
    v->SetSeries({});
    QCOMPARE(v->ChartEmpty_Label->text(), QStringLiteral("No values to chart."));
    QVERIFY(!v->ChartPng_Button->isEnabled());
    v->SetSeries({Monthly(), Monthly()});
    QVERIFY(!v->Chart_ComboBox->isHidden());
    v->SetCurrent(1);
    QVERIFY(v->ChartEmpty_Label->text().startsWith(QStringLiteral("Charts are not available")));
    QVERIFY(v->Chart_ChartView == nullptr);
    TMessageService::install(nullptr);
}

QTEST_MAIN(TstChartModule)
#include "tst_chartmodule.moc"
