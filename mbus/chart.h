// Charts of monthly and historic values, as data: one pure function turns a
// list of readings (date, value, unit: the texts a page lists, or a readout's
// records) into a series model; the chart window, the records view and
// tessam-cli draw that model. No widgets, no telegram bytes.
//
//     QList<chart::Reading> r;                       // filled beside the list lines
//     r.append({"31.01.26", "00118500", "Litre"});
//     const chart::Series s = chart::FromReadings("Monthly values", r);
//     for (const chart::Point &p : s.points) ...     // oldest first
//     s.points[i].consumption                        // value - value before it
//     s.points[i].mark                               // Missing / Backwards
//
// Consumption of a point is the difference between its cumulative value and
// the one before it. A point without a value, and the point after it, are
// marked Missing (there is no difference to show); a difference below zero
// (the counter went backwards) is kept and marked Backwards. In a monthly
// series a month that the list skips is inserted as a Missing point.
#pragma once

#include "mbus/telegram.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace chart {

// One line of a list as the page shows it.
struct Reading {
    QString date;  // "dd.mm.yy" with any separator (a "_hh:mm" or " hh:mm" after it is
                   // ignored), "yyyy-MM-dd" (ISO, also with a time), or any other label
    QString value; // "00118500", "1234.567", "-3"; anything else (empty, hex digits) is no value
    QString unit;  // "Litre", "m^3", "Wh", ...
};

enum class Mark {
    None,
    Missing,   // this value, or the one before it, is missing
    Backwards, // the counter went backwards: consumption below zero
};

struct Point {
    QString label;                     // the date as listed, or another label ("Storage 3")
    QDate date;                        // invalid when the label is no date
    QString valueText;                 // the value as listed ("" when missing)
    std::optional<double> value;       // the cumulative reading
    std::optional<double> consumption; // value minus the value before (none for the first)
    Mark mark = Mark::None;
    bool inserted = false;             // a month the list skipped
};

struct Series {
    QString title;          // "Monthly values", "Energy (Wh)", ...
    QString unit;           // of the value axis: the unit of the first value
    bool cumulative = true; // a counter: consumption bars beside the line
    bool dated = false;     // every point has a date: the points are in date order
    QList<Point> points;    // oldest first

    bool isEmpty() const { return points.isEmpty(); }
    int count(Mark m) const;
};

// The one function from readings to a chart. A reading whose unit differs
// from the series' unit counts as missing (its number is not comparable).
// `cumulative` false: no consumption, no marks but Missing for absent values.
Series FromReadings(const QString &title, const QList<Reading> &readings, bool cumulative = true);

// Parses a listed date ("31.01.26", "31/01/2026_00:00", "2026-01-31T00:00"); invalid
// when the text is no date.
QDate ParseDate(const QString &text);
// Parses a listed value ("00118500", "1234.567", "-3"); none for anything else.
std::optional<double> ParseValue(const QString &text);

// The charts of a readout: one for every quantity (with its function, tariff,
// subunit and unit) that the readout holds at two or more storage numbers.
// A point's label is the date record (Date or Date and time) of the same
// storage number when the meter sends one for every storage number of the
// quantity, otherwise "Storage n"; undated charts are in storage order.
// Counters (energy, volume, mass, heat cost units) get consumption bars when
// dated; other quantities are a line.
QList<Series> FromReadout(const QList<mbus::Telegram> &readout);

// The readings FromReadout hands to FromReadings for one quantity, for tests
// and tools that want the list itself.
struct ReadoutQuantity {
    QString title;
    bool counter = false;
    QList<Reading> readings;
    QList<uint64_t> storages;
};
QList<ReadoutQuantity> ReadoutQuantities(const QList<mbus::Telegram> &readout);

// A number as the chart prints it: up to 6 decimals, no trailing zeros.
QString NumberText(double v);

} // namespace chart
