// The user's date and time separators, taken from the system locale once.
// Tests may pin them.
#pragma once

#include <QChar>

QChar DateSeparator();
QChar TimeSeparator();
void SetSeparators(QChar date, QChar time); // for tests and for a fixed locale
