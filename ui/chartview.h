// The chart of one or more series (chart::Series), drawn with Qt Charts by the
// chart module (ui/chartmodule.h), which is loaded with the first chart: bars of the
// consumption per period on the right axis, the line of the readings on the
// left axis, dates (or storage numbers) on the bottom axis, and markers where
// a value is missing or the counter went backwards. With several series a
// combo box chooses the one shown. The list window (TForm2) and the records
// view show it.
//
//   auto *v = new TChartView(parent, "Chart_View");
//   v->SetSeries({chart::FromReadings("Monthly values", readings)});
//   v->SavePng(path);   // the chart shown, as on screen
//   v->SaveSvg(path);   // every series, as tessam-cli read --chart writes them
#pragma once

#include "mbus/chart.h"

#include <QList>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QChartView;
class TChartModule;

class TChartView : public QWidget {
    Q_OBJECT
public:
    TChartView(QWidget *parent, const QString &name);

    void SetSeries(const QList<chart::Series> &series);
    const QList<chart::Series> &Series() const { return m_series; }
    // The series shown (index into Series(), -1 when there is none).
    int Current() const;
    void SetCurrent(int index);

    // Write the picture; false with a message box ("Error in file") on failure.
    bool SavePng(const QString &path);
    bool SaveSvg(const QString &path) const;
    // Ask for the file, then save; false when cancelled or failed.
    bool ExportPng();
    bool ExportSvg();

    // Tests answer the save dialog (see TRecordsTable::SetSavePathForTests).
    static void SetSavePathForTests(std::function<QString(const QString &suggested)> chooser);

    QComboBox *Chart_ComboBox = nullptr;
    // Made with the first chart to show (nullptr until then, and when the
    // chart module can't be loaded: ChartEmpty_Label then says why).
    QChartView *Chart_ChartView = nullptr;
    QLabel *ChartEmpty_Label = nullptr;
    QPushButton *ChartPng_Button = nullptr;
    QPushButton *ChartSvg_Button = nullptr;

private:
    void Show(int index);
    // Loads the chart module and makes the chart view, once; false when the
    // module can't be loaded (m_unavailable says why).
    bool ChartReady();
    QList<chart::Series> m_series;
    TChartModule *m_module = nullptr;
    QString m_unavailable;
};
