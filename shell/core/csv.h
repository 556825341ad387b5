// CSV as the site list and the address plan write it: comma separated,
// RFC 4180 quoting, CR LF line ends.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace csv {

// A field, quoted when it holds a comma, a quote, a line break or blanks at
// either end.
QString Field(const QString &text);
// The fields of one record joined, with CR LF.
QString Record(const QStringList &fields);
// Splits CSV text into records of fields; false on an unclosed quote, with the
// line number reached in *badLine.
bool Parse(const QString &text, QList<QStringList> *records, int *badLine);

} // namespace csv
