/*
 * Writes decoded telegrams as JSON, JSON Lines, CSV, XML and a plain text table, each built by
 * appending into one QString through small helpers for strings, hex bytes, headers and records.
 * Every format walks the readout's telegrams in order and writes the records of all of them, but
 * only the first telegram's header. An empty readout gives a default Header, whose fields the JSON
 * writes as null. JSON and XML report only the first non-empty telegram error, prefixed with its
 * 1-based telegram number when the readout holds more than one; the text table lists every error.
 * Trailer records (manufacturer data) have their own layout in each format.
 */
#include "mbus/export.h"

#include <QStringList>

namespace mbus {

namespace {

// Appends `s` as a JSON string literal.
void AppendJsonString(QString &out, const QString &s)
{
    out += QLatin1Char('"');
    const QChar *begin = s.constData();
    const QChar *end = begin + s.size();
    const QChar *plain = begin; // start of the run that needs no escape
    for (const QChar *p = begin; p != end; ++p) {
        const char16_t c = p->unicode();
        // Only the quote, the backslash, controls below 0x20 and 0x7F are escaped. All other
        // characters, non-ASCII included, are copied as they are.
        if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F)
            continue;
        // Flushes the run of plain characters before the escaped one in a single append, then
        // moves `plain` past it; the append after the loop writes the last run.
        out.append(plain, p - plain);
        plain = p + 1;
        switch (c) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default: {
            static const char digits[] = "0123456789abcdef";
            const char esc[6] = {'\\', 'u', '0', '0', digits[(c >> 4) & 15], digits[c & 15]};
            out += QLatin1String(esc, 6);
        }
        }
    }
    out.append(plain, end - plain);
    out += QLatin1Char('"');
}

// Appends the bytes as "04 06 39 30", two upper-case digits a byte.
void AppendHexSpaced(QString &out, const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uint8_t b = uint8_t(bytes[i]);
        const char pair[3] = {' ', digits[b >> 4], digits[b & 15]};
        // The first pair is written without the leading space, so bytes 04 06 give "04 06" with no
        // space at either end.
        out += i ? QLatin1String(pair, 3) : QLatin1String(pair + 1, 2);
    }
}

} // namespace

QString JsonString(const QString &s)
{
    QString out;
    out.reserve(s.size() + 2);
    AppendJsonString(out, s);
    return out;
}

QString JsonNumber(const QString &numberText)
{
    // A text holding '.', 'e' or 'E' already reads as a real and is returned unchanged ("21.5",
    // "1e+21"); any other gets ".0", so "12345" becomes "12345.0" and "-3" becomes "-3.0".
    if (numberText.contains(QLatin1Char('.')) || numberText.contains(QLatin1Char('e'))
        || numberText.contains(QLatin1Char('E')))
        return numberText;
    return numberText + QLatin1String(".0");
}

namespace {

template <class T>
void AppendOpt(QString &out, const std::optional<T> &v)
{
    // An empty optional writes null and a QString is escaped as a JSON string. if constexpr keeps
    // QString::number from being instantiated for QString.
    if (!v)
        out += QLatin1String("null");
    else if constexpr (std::is_same_v<T, QString>)
        AppendJsonString(out, *v);
    else
        out += QString::number(*v);
}

// Four upper-case hex digits, zero-padded on the left: 0x510 gives "0510".
QString Hex4(int v) { return QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0')); }

// Address, id, manufacturer, version, medium, access and status are always written, in this order,
// as null when absent. configuration appears only for a non-zero word and security_mode only when
// set, so a plain telegram's header has neither key.
void AppendHeaderJson(QString &s, const Header &h)
{
    s += QLatin1String("{\"address\":");
    AppendOpt(s, h.address);
    s += QLatin1String(",\"id\":");
    AppendOpt(s, h.id);
    s += QLatin1String(",\"manufacturer\":");
    AppendOpt(s, h.manufacturer);
    s += QLatin1String(",\"version\":");
    AppendOpt(s, h.version);
    s += QLatin1String(",\"medium\":");
    AppendOpt(s, h.mediumText);
    s += QLatin1String(",\"access\":");
    AppendOpt(s, h.access);
    s += QLatin1String(",\"status\":");
    AppendOpt(s, h.status);
    // The configuration word when it holds anything (0000: plain data, nothing to say).
    if (h.signature && *h.signature != 0)
        s += QLatin1String(",\"configuration\":\"") + Hex4(*h.signature) + QLatin1Char('"');
    if (h.securityMode)
        s += QLatin1String(",\"security_mode\":") + QString::number(*h.securityMode);
    s += QLatin1Char('}');
}

void AppendNumber(QString &s, uint64_t v)
{
    if (v < 10)
        s += QLatin1Char(char('0' + v)); // storage, tariff and subunit are mostly 0
    else
        s += QString::number(v);
}

void AppendRecordJson(QString &s, const Record &r)
{
    // A trailer has no storage, tariff, unit or value: only the function text, the raw
    // manufacturer bytes and, after 1F, more_records_follow.
    if (r.trailer) {
        s += QLatin1String("{\"function\":\"manufacturer specific\",\"raw\":\"");
        AppendHexSpaced(s, r.raw);
        s += QLatin1Char('"');
        if (r.moreRecordsFollow)
            s += QLatin1String(",\"more_records_follow\":true");
        s += QLatin1Char('}');
        return;
    }
    s += QLatin1String("{\"storage\":");
    AppendNumber(s, r.storage);
    s += QLatin1String(",\"tariff\":");
    AppendNumber(s, r.tariff);
    s += QLatin1String(",\"subunit\":");
    AppendNumber(s, r.subunit);
    s += QLatin1String(",\"function\":");
    AppendJsonString(s, r.function);
    s += QLatin1String(",\"quantity\":");
    AppendJsonString(s, r.quantity);
    s += QLatin1String(",\"value\":");
    switch (r.kind) {
    // Goes through JsonNumber, so an integer text such as "12345000" is written as 12345000.0.
    case ValueKind::Number: s += JsonNumber(r.numberText); break;
    case ValueKind::Text: AppendJsonString(s, r.text); break;
    case ValueKind::Null: s += QLatin1String("null"); break;
    }
    s += QLatin1String(",\"unit\":");
    AppendJsonString(s, r.unit);
    s += QLatin1String(",\"raw\":\"");
    AppendHexSpaced(s, r.raw);
    s += QLatin1String("\"}");
}

// The JSON of a readout; `input` set: one line (JSON Lines) starting with
// "input".
QString Json(const QList<Telegram> &readout, bool withCount, const QString *input = nullptr)
{
    // Passing `input` adds the "input" key first and also puts the whole object on one line;
    // without it the object spans indented lines.
    const bool line = input;
    QString error;
    qsizetype records = 0;
    for (const Telegram &t : readout) {
        // Only the first error is kept. Its 1-based number is the element's offset in the list,
        // which the range loop visits in place: an error in the second of three telegrams reads
        // "telegram 2: ...", while a one-telegram readout gets the bare text.
        if (error.isEmpty() && !t.error.isEmpty())
            error = readout.size() > 1 ? QStringLiteral("telegram %1: %2").arg(&t - readout.constData() + 1).arg(t.error) : t.error;
        records += t.records.size();
    }
    QString s;
    s.reserve(300 + 160 * records);
    s += QLatin1Char('{');
    if (line) {
        s += QLatin1String("\"input\":");
        AppendJsonString(s, *input);
        s += QLatin1Char(',');
    }
    s += QLatin1String("\"header\":");
    AppendHeaderJson(s, readout.isEmpty() ? Header() : readout.first().header);
    s += line ? QLatin1String(",") : QLatin1String(",\n");
    // The count is written only by the list form of ToJson; single telegrams and JSON lines leave
    // it out.
    if (withCount)
        s += (line ? QLatin1String("\"telegrams\":") : QLatin1String(" \"telegrams\":")) + QString::number(readout.size())
             + (line ? QLatin1String(",") : QLatin1String(",\n"));
    s += line ? QLatin1String("\"records\":[") : QLatin1String(" \"records\":[");
    bool first = true;
    for (const Telegram &t : readout) {
        for (const Record &r : t.records) {
            // The separator comes before every record but the first, so there is no trailing
            // comma; in the indented layout each record starts its own line, indented by two
            // spaces.
            if (line)
                s += first ? QLatin1String("") : QLatin1String(",");
            else
                s += first ? QLatin1String("\n  ") : QLatin1String(",\n  ");
            first = false;
            AppendRecordJson(s, r);
        }
    }
    // With no records written, `first` is still true and the bracket closes right after the
    // opening one: "records":[].
    if (line)
        s += QLatin1String("],\"error\":");
    else
        s += first ? QLatin1String("],\n \"error\":") : QLatin1String("\n ],\n \"error\":");
    if (error.isEmpty())
        s += QLatin1String("null");
    else
        AppendJsonString(s, error);
    // Both layouts end with a newline, so JSON lines can be joined as they are.
    s += QLatin1String("}\n");
    return s;
}

QString CsvField(const QString &s)
{
    // A field with a comma, quote, CR or LF is put in quotes with each inner quote doubled: a"b
    // becomes "a""b". Any other field is written bare.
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
    QString s;
    AppendRecordJson(s, r);
    return s;
}

QString ToJson(const Telegram &t) { return Json({t}, false); }

QString ToJson(const QList<Telegram> &readout) { return Json(readout, true); }

QString ToJsonLine(const Telegram &t, const QString &input) { return Json({t}, false, &input); }

// A default Telegram gives the object of a failed input: every header field null, no records, and
// `error` as the error.
QString ToJsonLine(const QString &input, const QString &error)
{
    Telegram t;
    t.error = error;
    return Json({t}, false, &input);
}

QString ToCsv(const QList<Telegram> &readout)
{
    QString s = QStringLiteral("storage,tariff,subunit,function,quantity,value,unit,raw\n");
    for (const Telegram &t : readout) {
        for (const Record &r : t.records) {
            QStringList f;
            // Trailer rows leave storage, tariff, subunit, value and unit empty. Every row ends
            // with the raw bytes as spaced hex.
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

// Text for XML 1.0: the five special characters escaped; characters XML
// cannot carry (controls other than tab and line breaks) become U+FFFD.
QString XmlText(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&apos;"); break;
        default:
            // Tab, LF and CR are kept; other controls and the non-characters U+FFFE and U+FFFF
            // become U+FFFD. Surrogate pairs pass through unchanged, since each UTF-16 unit is
            // checked alone.
            if ((c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
                || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
                out += QChar(0xFFFD);
            else
                out += c;
        }
    }
    return out;
}

namespace {

void XmlElement(QString &s, const char *name, const QString &text)
{
    // Fixed eight-space indent. Only the text is escaped, so `name` must already be a valid
    // element name.
    s += QLatin1String("        <") + QLatin1String(name) + QLatin1Char('>') + XmlText(text) + QLatin1String("</")
         + QLatin1String(name) + QLatin1String(">\n");
}

QString XmlFunction(const Record &r)
{
    // A trailer's text follows its 0F/1F kind; the four function texts map to longer phrases, and
    // any other text is written unchanged.
    if (r.trailer)
        return r.moreRecordsFollow ? QStringLiteral("More records follow") : QStringLiteral("Manufacturer specific");
    if (r.function == QLatin1String("instantaneous"))
        return QStringLiteral("Instantaneous value");
    if (r.function == QLatin1String("maximum"))
        return QStringLiteral("Maximum value");
    if (r.function == QLatin1String("minimum"))
        return QStringLiteral("Minimum value");
    if (r.function == QLatin1String("value during error"))
        return QStringLiteral("Value during error state");
    return r.function;
}

} // namespace

QString ToXml(const QList<Telegram> &readout)
{
    QString s = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MBusData>\n\n    <SlaveInformation>\n");
    // Absent header fields get no element at all, and the address is never written.
    const Header h = readout.isEmpty() ? Header() : readout.first().header;
    if (h.id)
        XmlElement(s, "Id", *h.id);
    if (h.manufacturer)
        XmlElement(s, "Manufacturer", *h.manufacturer);
    if (h.version)
        XmlElement(s, "Version", QString::number(*h.version));
    if (h.mediumText)
        XmlElement(s, "Medium", *h.mediumText);
    if (h.access)
        XmlElement(s, "AccessNumber", QString::number(*h.access));
    if (h.status)
        XmlElement(s, "Status", QString::number(*h.status, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    // Unlike the JSON header, the signature is written even when it is 0000.
    if (h.signature)
        XmlElement(s, "Signature", Hex4(*h.signature));
    s += QLatin1String("    </SlaveInformation>\n\n");
    int id = 0;
    QString error;
    for (const Telegram &t : readout) {
        if (error.isEmpty() && !t.error.isEmpty())
            error = readout.size() > 1 ? QStringLiteral("telegram %1: %2").arg(&t - readout.constData() + 1).arg(t.error) : t.error;
        for (const Record &r : t.records) {
            // Ids count from 0 through all telegrams of the readout, not per telegram.
            s += QStringLiteral("    <DataRecord id=\"%1\">\n").arg(id++);
            XmlElement(s, "Function", XmlFunction(r));
            if (r.trailer) {
                // A trailer's value is its raw bytes as unspaced upper-case hex.
                XmlElement(s, "Value", QString::fromLatin1(r.raw.toHex().toUpper()));
            } else {
                XmlElement(s, "StorageNumber", QString::number(r.storage));
                XmlElement(s, "Tariff", QString::number(r.tariff));
                XmlElement(s, "Device", QString::number(r.subunit));
                XmlElement(s, "Unit", r.unit);
                XmlElement(s, "Quantity", r.quantity);
                XmlElement(s, "Value", r.valueText());
            }
            s += QLatin1String("    </DataRecord>\n\n");
        }
    }
    // Appears only when some telegram failed, with the first error numbered as in the JSON.
    if (!error.isEmpty())
        s += QLatin1String("    <Error>") + XmlText(error) + QLatin1String("</Error>\n\n");
    s += QLatin1String("</MBusData>\n");
    return s;
}

QString ToText(const QList<Telegram> &readout)
{
    QString s;
    // Lists only the header fields present, joined by ", ", with the configuration only when
    // non-zero. An empty readout writes no header line.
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
        if (h.signature && *h.signature != 0)
            parts << QStringLiteral("configuration %1").arg(Hex4(*h.signature));
        if (h.securityMode)
            parts << QStringLiteral("security mode %1 (encrypted)").arg(*h.securityMode);
        s += parts.join(QLatin1String(", ")) + QLatin1Char('\n');
    }
    for (const Telegram &t : readout) {
        for (const Record &r : t.records) {
            if (r.trailer) {
                // Manufacturer data print as spaced hex, or (none) when the trailer holds no
                // bytes.
                s += QStringLiteral("manufacturer data: %1%2\n")
                         .arg(r.raw.isEmpty() ? QStringLiteral("(none)") : HexSpaced(r.raw),
                              r.moreRecordsFollow ? QStringLiteral(" (more records follow)") : QString());
                continue;
            }
            // Storage is always shown, tariff and subunit only when non-zero; the function is
            // shown unless it is "instantaneous", a null value prints "-", and only numbers get
            // the unit. Storage 1, tariff 2, the maximum of Energy with text 12345000 and unit Wh
            // give "storage 1 tariff 2  Energy (maximum): 12345000 Wh".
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
    // Every telegram's error follows all records, without the telegram number that JSON and XML
    // add.
    for (const Telegram &t : readout)
        if (!t.error.isEmpty())
            s += QStringLiteral("error: %1\n").arg(t.error);
    return s;
}

} // namespace mbus
