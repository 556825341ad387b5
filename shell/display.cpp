/*
 * A tool dialog with a read-only fixed-width text tab and a chart tab. ShowList fills the text,
 * passes the series to SetChart and runs the dialog modally until Close accepts it. SetChart hides
 * both the chart tab and the tab bar when the series is empty, so a plain list shows as bare text.
 * Lines and ChartSeries read back what was last shown.
 */
#include "shell/display.h"

#include "ui/chartview.h"
#include "ui/controls.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

TForm2::TForm2(QWidget *parent) : QDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(QStringLiteral("Monthly values"));
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);
    Display_TabWidget = new QTabWidget(this);
    Display_TabWidget->setObjectName(QStringLiteral("Display_TabWidget"));
    Display_TabWidget->setDocumentMode(true);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Display_TabWidget->addTab(Memo1, QStringLiteral("Text"));
    Chart_View = new TChartView(this, QStringLiteral("Chart_View"));
    Display_TabWidget->addTab(Chart_View, QStringLiteral("Chart"));
    layout->addWidget(Display_TabWidget);
    BitBtn1 = ctl::Button(this, QStringLiteral("BitBtn1"), QStringLiteral("&Close"));
    layout->addWidget(BitBtn1, 0, Qt::AlignRight);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    resize(480, 420);
    // The chart tab and the tab bar start hidden.
    SetChart({}); // no chart until a list brings one
}

void TForm2::SetChart(const chart::Series &series)
{
    const bool withChart = !series.isEmpty();
    Chart_View->SetSeries(withChart ? QList<chart::Series>{series} : QList<chart::Series>{});
    // Index 1 is the chart tab, following the addTab order above.
    Display_TabWidget->setTabVisible(1, withChart);
    Display_TabWidget->tabBar()->setVisible(withChart);
    // The text tab is brought to the front on every call.
    Display_TabWidget->setCurrentIndex(0);
    // The dialog is only enlarged for a chart, never shrunk.
    if (withChart && width() < 640)
        resize(720, 520);
}

void TForm2::ShowList(const QString &caption, const QStringList &lines)
{
    ShowList(caption, lines, chart::Series{});
}

void TForm2::ShowList(const QString &caption, const QStringList &lines, const chart::Series &series)
{
    Memo1->clear();
    setWindowTitle(caption);
    for (const QString &l : lines)
        Memo1->appendPlainText(l);
    SetChart(series);
    // Blocks until the dialog is closed.
    exec();
}

QStringList TForm2::Lines() const
{
    // Keeps an empty memo from giving a list that holds one empty string.
    if (Memo1->document()->isEmpty())
        return {};
    return Memo1->toPlainText().split(QLatin1Char('\n'));
}

chart::Series TForm2::ChartSeries() const
{
    return Chart_View->Series().isEmpty() ? chart::Series{} : Chart_View->Series().first();
}
