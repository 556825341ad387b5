// TForm2: the display window for long lists (monthly values, load profiles).
// A page clears it, titles it, fills it and shows it modally: ShowList().
// A list of monthly values also comes with its chart: a "Chart" tab beside
// the text shows it (the text is unchanged); a list without one shows the
// text alone.
#pragma once

#include "mbus/chart.h"

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TChartView;

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    // Clears Memo1, sets the caption, appends the lines and shows the window
    // modally; returns when it is closed. The text tab is in front.
    void ShowList(const QString &caption, const QStringList &lines);
    // The same with the chart of the list's values in the "Chart" tab (none
    // when the series is empty).
    void ShowList(const QString &caption, const QStringList &lines, const chart::Series &series);
    QStringList Lines() const;
    // The series of the "Chart" tab (empty when the list has none).
    chart::Series ChartSeries() const;

    QTabWidget *Display_TabWidget = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    TChartView *Chart_View = nullptr;
    QPushButton *BitBtn1 = nullptr;

private:
    void SetChart(const chart::Series &series);
};
