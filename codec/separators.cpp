/*
 * Derives the date and time separators once from the system locale's short formats, falling back
 * to '.' and ':', and lets SetSeparators replace them for all later calls.
 */
#include "codec/separators.h"

#include <QLocale>

namespace {
QChar firstNonLetter(const QString &format, QChar fallback)
{
    // "dd/MM/yyyy" yields '/'; a format made only of letters and blanks yields the fallback.
    for (QChar c : format)
        if (!c.isLetter() && !c.isSpace())
            return c;
    return fallback;
}

struct Separators {
    QChar date;
    QChar time;
    Separators()
    {
        const QLocale locale = QLocale::system();
        date = firstNonLetter(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('.'));
        time = firstNonLetter(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
    }
};

Separators &separators()
{
    static Separators s;
    return s;
}
}

QChar DateSeparator() { return separators().date; }
QChar TimeSeparator() { return separators().time; }

void SetSeparators(QChar date, QChar time)
{
    separators().date = date;
    separators().time = time;
}
