// Charts of the monthly-values lists and of the records view: the series of
// a port page's, a Falcon's and a TMP-F's monthly values (golden telegrams)
// hold the values and dates of the list text, line by line; a counter that
// goes backwards and a missing value are marked; end to end, the list window
// gets its "Chart" tab (the text unchanged) and exports PNG and SVG, and the
// records view charts a multi-storage readout.
//
// TESSAM_CHART_SCREENSHOT=FILE.png: the Falcon chart test also saves the
// chart window's picture there (how the README's picture is made).
#include "support/pagefixture.h"
#include "support/telegrams.h"

#include "codec/answerview.h"
#include "codec/separators.h"
#include "mbus/chartsvg.h"
#include "meters/falcon.h"
#include "pages/m4page.h"
#include "shell/display.h"
#include "shell/recordsview.h"
#include "ui/chartview.h"

#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const QString kTime = QStringLiteral(",time=2026-03-15T13:45");

// Every point of a series that came from the list (not a month it inserted),
// as "date|value|unit".
QStringList Listed(const chart::Series &s)
{
    QStringList out;
    for (const chart::Point &p : s.points)
        if (!p.inserted)
            out << p.label + QLatin1Char('|') + p.valueText + QLatin1Char('|') + s.unit;
    out.sort();
    return out;
}

// The marks of a series as "date=mark" for the marked points.
QStringList Marks(const chart::Series &s)
{
    QStringList out;
    for (const chart::Point &p : s.points)
        if (p.mark != chart::Mark::None)
            out << p.label + QLatin1Char('=') + chart::MarkName(p.mark);
    return out;
}

// "000010.01 m^3   01.12.07_00:00" -> "01.12.07|000010.01|m^3".
QStringList PortLinesAsPoints(const QStringList &lines)
{
    QStringList out;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QString &l = lines[i];
        const QString value = l.section(QLatin1Char(' '), 0, 0);
        const QString unit = l.section(QLatin1Char(' '), 1, 1);
        const QString date = l.section(QLatin1Char(' '), -1).section(QLatin1Char('_'), 0, 0);
        out << date + QLatin1Char('|') + value + QLatin1Char('|') + unit;
    }
    out.sort();
    return out;
}

// "15.03.26      00123456 Litre   1" -> "15.03.26|00123456|Litre".
QStringList FalconLinesAsPoints(const QStringList &lines)
{
    QStringList out;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
        out << f.value(0) + QLatin1Char('|') + f.value(1) + QLatin1Char('|') + f.value(2);
    }
    out.sort();
    return out;
}

// "Monatsendwert 1    28.02.26       00120000 Litre" -> "28.02.26|00120000|Litre".
QStringList TmpfLinesAsPoints(const QStringList &lines)
{
    QStringList out;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].mid(19).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        out << f.value(0) + QLatin1Char('|') + f.value(1) + QLatin1Char('|') + f.value(2);
    }
    out.sort();
    return out;
}

// The BCD value bytes of a Falcon monthly entry i (1..12) and of a port page's entry k (0..14).
int FalconValuePos(int i) { return 54 + 12 * i + 7; }
int PortValuePos(int k) { return 70 + 7 * k; }

struct Shown {
    QStringList lines;
    QString title;
    chart::Series series;
    bool chartTab = false;
    bool textInFront = false;
    QString pngError; // when a picture was asked for
    QString svg;
};

// Runs `action` (which opens the list window) and notes what the window
// shows; with `exportDir`, also exports the chart as PNG and SVG there.
Shown ShownBy(TForm1 &form, const std::function<void()> &action, const QString &exportDir = {})
{
    Shown s;
    TForm2 *f2 = form.Form2();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, f2, [&] {
        if (!f2->isVisible())
            return;
        poll.stop();
        s.lines = f2->Lines();
        s.title = f2->windowTitle();
        s.series = f2->ChartSeries();
        s.chartTab = f2->Display_TabWidget->isTabVisible(1) && f2->Display_TabWidget->tabBar()->isVisible();
        s.textInFront = f2->Display_TabWidget->currentWidget() == f2->Memo1;
        if (!exportDir.isEmpty()) {
            f2->Display_TabWidget->setCurrentIndex(1);
            QCoreApplication::processEvents();
            TChartView::SetSavePathForTests([&](const QString &suggested) { return exportDir + QLatin1Char('/') + suggested; });
            f2->Chart_View->ChartPng_Button->click();
            f2->Chart_View->ChartSvg_Button->click();
            TChartView::SetSavePathForTests({});
            QFile svg(exportDir + QStringLiteral("/chart.svg"));
            if (svg.open(QIODevice::ReadOnly))
                s.svg = QString::fromUtf8(svg.readAll());
            const QByteArray shot = qgetenv("TESSAM_CHART_SCREENSHOT");
            if (!shot.isEmpty() && !f2->Chart_View->SavePng(QString::fromLocal8Bit(shot)))
                s.pngError = QStringLiteral("screenshot not written");
        }
        f2->BitBtn1->click();
    });
    poll.start();
    action();
    return s;
}

} // namespace

class TstCharts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetSeparators(QLatin1Char('.'), QLatin1Char(':')); }

    void portPageGolden();
    void portPageBackwardsAndMissing();
    void falconGolden();
    void falconBackwardsAndMissing();
    void tmpfGolden_data();
    void tmpfGolden();
    void listWindowChartTabAndExport();
    void listWithoutChartShowsTextAlone();
    void portPageChartEndToEnd();
    void recordsViewCharts();
};

void TstCharts::portPageGolden()
{
    const QByteArray f = tg::Load(QStringLiteral("m4/gen17_port1_long.hex"));
    QList<chart::Reading> readings;
    const QStringList lines = PortMonthlyLines(M4PortLayout(), AnswerView(f), &readings);
    QCOMPARE(lines.size(), 17);
    QCOMPARE(lines, PortMonthlyLines(M4PortLayout(), AnswerView(f))); // the text does not depend on the chart
    const chart::Series s = chart::FromReadings(QStringLiteral("Monthly values"), readings);
    QCOMPARE(s.points.size(), 15);
    QCOMPARE(Listed(s), PortLinesAsPoints(lines));
    QCOMPARE(s.points.first().label, QStringLiteral("01.12.07"));
    QCOMPARE(s.points.last().label, QStringLiteral("01.02.09"));
    QCOMPARE(s.unit, QStringLiteral("m^3"));
    QVERIFY(Marks(s).isEmpty());
    // 0.01 m^3 a month: the consumption of every month after the first.
    for (qsizetype i = 1; i < s.points.size(); ++i)
        QVERIFY2(s.points[i].consumption && qAbs(*s.points[i].consumption - 0.01) < 1e-9, qPrintable(s.points[i].label));
}

void TstCharts::portPageBackwardsAndMissing()
{
    QByteArray f = tg::Load(QStringLiteral("m4/gen17_port1_long.hex"));
    // March 2008 (k = 3) reads 000009.00, below February; May 2008 (k = 5) holds a hex digit.
    f.replace(PortValuePos(3), 4, tg::Hex("00 09 00 00"));
    f.replace(PortValuePos(5), 4, tg::Hex("05 1A 00 00"));
    QList<chart::Reading> readings;
    const QStringList lines = PortMonthlyLines(M4PortLayout(), AnswerView(f), &readings);
    QCOMPARE(lines[2 + 3], QStringLiteral("000009.00 m^3   01.03.08_00:00"));
    const chart::Series s = chart::FromReadings(QStringLiteral("Monthly values"), readings);
    QCOMPARE(Listed(s), PortLinesAsPoints(lines));
    QCOMPARE(Marks(s), QStringList({"01.03.08=backwards", "01.05.08=missing", "01.06.08=missing"}));
    QVERIFY(*s.points[3].consumption < 0);
}

void TstCharts::falconGolden()
{
    const QByteArray f = tg::Load(QStringLiteral("falcon/falcon_long_stamps.hex"));
    QList<chart::Reading> readings;
    const QStringList lines = falcon::MonthlyLines(AnswerView(f), 34, &readings);
    QCOMPARE(lines.size(), 14);
    QCOMPARE(lines, falcon::MonthlyLines(AnswerView(f), 34));
    const chart::Series s = chart::FromReadings(QStringLiteral("Monthly values"), readings);
    QCOMPARE(Listed(s), FalconLinesAsPoints(lines));
    // Newest first in the list, oldest first in the chart.
    QCOMPARE(s.points.first().label, QStringLiteral("31.03.25"));
    QCOMPARE(s.points.last().label, QStringLiteral("15.03.26"));
    QCOMPARE(s.points.last().valueText, QStringLiteral("00123456"));
    QCOMPARE(s.unit, QStringLiteral("Litre"));
    QVERIFY(Marks(s).isEmpty());
    QCOMPARE(*s.points.last().consumption, 123456.0 - 121000.0);
}

void TstCharts::falconBackwardsAndMissing()
{
    QByteArray f = tg::Load(QStringLiteral("falcon/falcon_long_stamps.hex"));
    // Month 2 (31.01.26) below month 3; month 6 with digits no meter counts.
    f.replace(FalconValuePos(2), 4, tg::Hex("00 00 01 00"));
    f.replace(FalconValuePos(6), 4, tg::Hex("FF FF FF FF"));
    QList<chart::Reading> readings;
    const QStringList lines = falcon::MonthlyLines(AnswerView(f), 34, &readings);
    QCOMPARE(lines[3], QStringLiteral("31.01.26      00010000 Litre   0"));
    const chart::Series s = chart::FromReadings(QStringLiteral("Monthly values"), readings);
    QCOMPARE(Listed(s), FalconLinesAsPoints(lines));
    const QStringList marks = Marks(s);
    QVERIFY2(marks.contains(QStringLiteral("31.01.26=backwards")), qPrintable(marks.join(' ')));
    QCOMPARE(s.count(chart::Mark::Backwards), 1);
    QCOMPARE(s.count(chart::Mark::Missing), 2); // the month without value and the one after it
}

void TstCharts::tmpfGolden_data()
{
    QTest::addColumn<bool>("withMiddle");
    QTest::newRow("end of month") << false;
    QTest::newRow("end and middle of month") << true;
}

void TstCharts::tmpfGolden()
{
    QFETCH(bool, withMiddle);
    const QByteArray f = tg::Load(QStringLiteral("falcon/tmpf_standard.hex"));
    QList<chart::Reading> readings;
    const QStringList lines = falcon::TmpfMonthLines(AnswerView(f), withMiddle, &readings);
    QCOMPARE(lines, falcon::TmpfMonthLines(AnswerView(f), withMiddle));
    const chart::Series s = chart::FromReadings(QStringLiteral("Monthly values"), readings);
    QCOMPARE(s.points.size(), lines.size() - 1);
    QCOMPARE(Listed(s), TmpfLinesAsPoints(lines));
    QVERIFY(s.dated);
    for (qsizetype i = 1; i < s.points.size(); ++i)
        QVERIFY(s.points[i - 1].date <= s.points[i].date);
}

void TstCharts::listWindowChartTabAndExport()
{
    PageFixture fx({QStringLiteral("falcon:model=falcon,long=1") + kTime});
    fx.connectAt("30");
    QTemporaryDir dir;
    const Shown shown = ShownBy(fx.form(), [&] { fx.click("MoEF_Button"); }, dir.path());
    QCOMPARE(shown.title, QStringLiteral("Monthly values"));
    QCOMPARE(shown.lines.size(), 14);
    QCOMPARE(shown.lines[1], QStringLiteral("15.03.26      00123456 Litre   0"));
    QVERIFY(shown.chartTab);
    QVERIFY(shown.textInFront);
    QCOMPARE(Listed(shown.series), FalconLinesAsPoints(shown.lines));
    QCOMPARE(shown.pngError, QString());

    // The PNG is a picture of the chart; the SVG holds the listed values.
    QImage png(dir.path() + QStringLiteral("/chart.png"));
    QVERIFY(!png.isNull());
    QVERIFY(png.width() >= 600 && png.height() >= 380);
    QVERIFY(shown.svg.contains(QStringLiteral("data-title=\"Monthly values\" data-unit=\"Litre\"")));
    for (const chart::Point &p : shown.series.points)
        QVERIFY2(shown.svg.contains(QStringLiteral("class=\"reading\" data-label=\"%1\" data-value=\"%2\"")
                                        .arg(p.label, chart::NumberText(*p.value))),
                 qPrintable(p.label));
}

void TstCharts::listWithoutChartShowsTextAlone()
{
    PageFixture fx({QStringLiteral("falcon:model=falcon,long=1") + kTime});
    TForm2 *f2 = fx.form().Form2();
    QTimer::singleShot(0, f2, [f2] { f2->BitBtn1->click(); });
    f2->ShowList(QStringLiteral("Load profile"), {QStringLiteral("timestamp: 3"), QStringLiteral("12")});
    QCOMPARE(f2->Lines(), QStringList({"timestamp: 3", "12"}));
    QVERIFY(!f2->Display_TabWidget->isTabVisible(1));
    QVERIFY(!f2->Display_TabWidget->tabBar()->isVisible());
    QVERIFY(f2->ChartSeries().isEmpty());
}

void TstCharts::portPageChartEndToEnd()
{
    PageFixture fx({QStringLiteral("m4:address=10,version=0x18,long=1")});
    fx.connectAt("10");
    const Shown shown = ShownBy(fx.form(), [&] { fx.click("MWM41_Button"); });
    QCOMPARE(shown.title, QStringLiteral("Monthly values"));
    QCOMPARE(shown.lines.size(), 17);
    QVERIFY(shown.chartTab);
    QCOMPARE(shown.series.points.size(), 15);
    QCOMPARE(Listed(shown.series), PortLinesAsPoints(shown.lines));
}

void TstCharts::recordsViewCharts()
{
    PageFixture fx({QStringLiteral("replay:file=") + tg::DataDir() + QStringLiteral("/charts/history.hex")});
    fx.connectAt("5");
    TRecordsView *v = TRecordsView::Of(&fx.form());
    QVERIFY(v->Records_TabWidget->isTabEnabled(1));
    const QList<chart::Series> &charts = v->RecordsChart_View->Series();
    QCOMPARE(charts.size(), 3);
    QCOMPARE(charts[0].title, QStringLiteral("Energy"));
    QCOMPARE(Marks(charts[0]), QStringList({"2025-11-30=missing", "2025-12-31=missing", "2026-01-31=backwards"}));
    // The combo box chooses the chart shown.
    QVERIFY(!v->RecordsChart_View->Chart_ComboBox->isHidden());
    v->RecordsChart_View->SetCurrent(2);
    QCOMPARE(v->RecordsChart_View->Current(), 2);
    QCOMPARE(v->RecordsChart_View->Chart_ChartView->chart()->title(), QStringLiteral("Volume flow, maximum"));

    // The SVG export holds every chart, as tessam-cli writes it.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/records.svg");
    QVERIFY(v->RecordsChart_View->SaveSvg(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()), chart::ToSvg(charts));

    // A readout with every quantity at one storage number has no charts.
    TReadoutStore::Of(&fx.form())->Add(tg::Load(QStringLiteral("en13757/standard_water.hex")));
    QVERIFY(v->RecordsChart_View->Series().isEmpty());
    QVERIFY(!v->Records_TabWidget->isTabEnabled(1));
}

QTEST_MAIN(TstCharts)
#include "tst_charts.moc"
