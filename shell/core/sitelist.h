// Site list: the devices found on one bus, with the port and baud rate, saved
// as CSV and compared with a later scan (found again, missing, new).
//
// CSV (comma separated, RFC 4180 quoting, one header line, one row a device):
//   address,id,manufacturer,version,medium,medium_name,type,found_by,port,baud
//   5,12345678,ABC,01,04,Heat (outlet),EN1434,address,COM1,2400
// version and medium are two hex digits; found_by is "address" (primary
// scan), "id" (secondary search) or "collision" (several devices answer at
// that primary address; id empty). medium_name is for the reader and is not
// read back. baud is the rate the device answered at (the list's rate when
// not known); the list's rate is that of its first row.
#pragma once

#include "shell/core/busscan.h"

#include <QList>
#include <QString>

struct TSiteList {
    QString port;
    int baud = 2400;
    QList<TFoundDevice> devices;
};

QString SiteListToCsv(const TSiteList &list);
// False with a message (naming the line) on a text that is not such a list.
bool SiteListFromCsv(const QString &text, TSiteList *list, QString *error);

enum class TSiteMark { FoundAgain, Missing, New };
QString SiteMarkText(TSiteMark mark); // "found again", "missing", "new"

struct TSiteRow {
    TFoundDevice device; // as found now; as saved for a missing one
    TSiteMark mark;
};

// Every saved device, found again or missing (in the saved order), followed
// by the new ones (in the order found). A device is found again when a device
// with the same ID, manufacturer, version and medium was found (at any
// address); a collision row when the same address collides again.
QList<TSiteRow> CompareSite(const QList<TFoundDevice> &saved, const QList<TFoundDevice> &found);
