#include "mbus/export.h"

#include <QStringList>

namespace mbus {

QString JsonString(const QString &s)
{
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : s) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString JsonNumber(const QString &numberText)
{
    if (numberText.contains(QLatin1Char('.')) || numberText.contains(QLatin1Char('e'))
        || numberText.contains(QLatin1Char('E')))
        return numberText;
    return numberText + QLatin1String(".0");
}

namespace {

template <class T>
QString Opt(const std::optional<T> &v)
{
    if (!v)
        return QStringLiteral("null");
    if constexpr (std::is_same_v<T, QString>)
        return JsonString(*v);
    else
        return QString::number(*v);
}

QString HeaderJson(const Header &h)
{
    return QStringLiteral("{\"address\":%1,\"id\":%2,\"manufacturer\":%3,\"version\":%4,\"medium\":%5,\"access\":%6,\"status\":%7}")
        .arg(Opt(h.address), Opt(h.id), Opt(h.manufacturer), Opt(h.version), Opt(h.mediumText), Opt(h.access),
             Opt(h.status));
}

QString Json(const QList<Telegram> &readout, bool withCount)
{
    const Header header = readout.isEmpty() ? Header() : readout.first().header;
    QString error;
    QStringList records;
    for (const Telegram &t : readout) {
        if (error.isEmpty() && !t.error.isEmpty())
            error = readout.size() > 1 ? QStringLiteral("telegram %1: %2").arg(&t - readout.constData() + 1).arg(t.error) : t.error;
        for (const Record &r : t.records)
            records << QStringLiteral("  ") + RecordToJson(r);
    }
    QString s = QStringLiteral("{\"header\":") + HeaderJson(header) + QLatin1String(",\n");
    if (withCount)
        s += QStringLiteral(" \"telegrams\":%1,\n").arg(readout.size());
    if (records.isEmpty())
        s += QLatin1String(" \"records\":[],\n");
    else
        s += QLatin1String(" \"records\":[\n") + records.join(QLatin1String(",\n")) + QLatin1String("\n ],\n");
    s += QLatin1String(" \"error\":") + (error.isEmpty() ? QStringLiteral("null") : JsonString(error)) + QLatin1String("}\n");
    return s;
}

QString CsvField(const QString &s)
{
    if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')) || s.contains(QLatin1Char('\n'))
        || s.contains(QLatin1Char('\r'))) {
        QString q = s;
        q.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + q + QLatin1Char('"');
    }
    return s;
}

} // namespace

QString RecordToJson(const Record &r)
{
    if (r.trailer) {
        QString s = QStringLiteral("{\"function\":\"manufacturer specific\",\"raw\":%1").arg(JsonString(HexSpaced(r.raw)));
        if (r.moreRecordsFollow)
            s += QLatin1String(",\"more_records_follow\":true");
        return s + QLatin1Char('}');
    }
    QString value;
    switch (r.kind) {
    case ValueKind::Number: value = JsonNumber(r.numberText); break;
    case ValueKind::Text: value = JsonString(r.text); break;
    case ValueKind::Null: value = QStringLiteral("null"); break;
    }
    return QStringLiteral("{\"storage\":%1,\"tariff\":%2,\"subunit\":%3,\"function\":%4,\"quantity\":%5,\"value\":%6,\"unit\":%7,\"raw\":%8}")
        .arg(QString::number(r.storage), QString::number(r.tariff), QString::number(r.subunit), JsonString(r.function),
             JsonString(r.quantity), value, JsonString(r.unit), JsonString(HexSpaced(r.raw)));
}

QString ToJson(const Telegram &t) { return Json({t}, false); }

QString ToJson(const QList<Telegram> &readout) { return Json(readout, true); }

QString ToCsv(const QList<Telegram> &readout)
{
    QString s = QStringLiteral("storage,tariff,subunit,function,quantity,value,unit,raw\n");
    for (const Telegram &t : readout) {
        for (const Record &r : t.records) {
            QStringList f;
            if (r.trailer)
                f << QString() << QString() << QString() << r.function << r.quantity << QString() << QString();
            else
                f << QString::number(r.storage) << QString::number(r.tariff) << QString::number(r.subunit) << r.function
                  << r.quantity << r.valueText() << r.unit;
            f << HexSpaced(r.raw);
            for (QString &x : f)
                x = CsvField(x);
            s += f.join(QLatin1Char(',')) + QLatin1Char('\n');
        }
    }
    return s;
}

QString ToText(const QList<Telegram> &readout)
{
    QString s;
    if (!readout.isEmpty()) {
        const Header &h = readout.first().header;
        QStringList parts;
        if (h.address)
            parts << QStringLiteral("address %1").arg(*h.address);
        if (h.id)
            parts << QStringLiteral("ID %1").arg(*h.id);
        if (h.manufacturer)
            parts << QStringLiteral("manufacturer %1").arg(*h.manufacturer);
        if (h.version)
            parts << QStringLiteral("version %1").arg(*h.version);
        if (h.mediumText)
            parts << QStringLiteral("medium %1").arg(*h.mediumText);
        if (h.access)
            parts << QStringLiteral("access %1").arg(*h.access);
        if (h.status)
            parts << QStringLiteral("status %1").arg(QString::number(*h.status, 16).toUpper().rightJustified(2, QLatin1Char('0')));
        s += parts.join(QLatin1String(", ")) + QLatin1Char('\n');
    }
    for (const Telegram &t : readout) {
        for (const Record &r : t.records) {
            if (r.trailer) {
                s += QStringLiteral("manufacturer data: %1%2\n")
                         .arg(r.raw.isEmpty() ? QStringLiteral("(none)") : HexSpaced(r.raw),
                              r.moreRecordsFollow ? QStringLiteral(" (more records follow)") : QString());
                continue;
            }
            QString where = QStringLiteral("storage %1").arg(r.storage);
            if (r.tariff)
                where += QStringLiteral(" tariff %1").arg(r.tariff);
            if (r.subunit)
                where += QStringLiteral(" subunit %1").arg(r.subunit);
            QString fn = r.function == QLatin1String("instantaneous") ? QString() : QStringLiteral(" (%1)").arg(r.function);
            QString value = r.kind == ValueKind::Null ? QStringLiteral("-") : r.valueText();
            if (!r.unit.isEmpty() && r.kind == ValueKind::Number)
                value += QLatin1Char(' ') + r.unit;
            s += QStringLiteral("%1  %2%3: %4\n").arg(where, r.quantity, fn, value);
        }
    }
    for (const Telegram &t : readout)
        if (!t.error.isEmpty())
            s += QStringLiteral("error: %1\n").arg(t.error);
    return s;
}

} // namespace mbus
