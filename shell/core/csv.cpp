/*
 * Writes and reads comma separated text: Field and Record quote and join values, and Parse undoes
 * that with a state machine that tracks being inside quotes, whether the current field has begun,
 * and the line reached.
 */
#include "shell/core/csv.h"

namespace csv {

QString Field(const QString &text)
{
    // trimmed() differs only when there are blanks at either end, so " a" is quoted too.
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
        || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) || text.trimmed() != text;
    if (!quote)
        return text;
    QString t = text;
    // Inner quotes are doubled: a"b becomes "a""b".
    t.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

QString Record(const QStringList &fields)
{
    QStringList f;
    for (const QString &s : fields)
        f << Field(s);
    return f.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

bool Parse(const QString &text, QList<QStringList> *records, int *badLine)
{
    QStringList record;
    QString field;
    bool quoted = false, fieldStarted = false;
    int line = 1;
    // A line on which no field began adds no record, so blank lines and a final line break add
    // nothing.
    auto endRecord = [&] {
        if (fieldStarted || !record.isEmpty()) {
            record << field;
            records->append(record);
        }
        record.clear();
        field.clear();
        fieldStarted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A doubled quote is one literal quote; a single one ends quoting, and later
                // characters still join the field.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
            continue;
        }
        // A quote opens quoting only at a field's start; elsewhere it is kept as text.
        if (c == QLatin1Char('"') && field.isEmpty()) {
            quoted = fieldStarted = true;
        } else if (c == QLatin1Char(',')) {
            record << field;
            field.clear();
            fieldStarted = true;
        } else if (c == QLatin1Char('\r')) {
            continue;
        } else if (c == QLatin1Char('\n')) {
            endRecord();
            ++line;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // Records completed before the unclosed quote stay in *records.
    if (quoted) {
        *badLine = line;
        return false;
    }
    endRecord();
    return true;
}

} // namespace csv
