// The exports of the record decoder against what other tools read: the JSON
// of every golden telegram (one telegram, a readout, a batch line) against
// the JSON Schema in schema/, and the XML of every golden telegram: well
// formed, and its values read back equal the decoded records.
#include "mbus/export.h"
#include "mbus/telegram.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

#include <cmath>

namespace {

// Source tree root: the TESSAM_SRC environment variable, or "." when it is unset or empty. Both
// tests/data and schema/ are found under it, so the test either runs from the tree root or has the
// variable set.
QString Src()
{
    const QByteArray src = qgetenv("TESSAM_SRC");
    return QString::fromLocal8Bit(src.isEmpty() ? QByteArray(".") : src);
}
QString DataDir() { return Src() + QStringLiteral("/tests/data/en13757"); }

// Returns an empty array when the file cannot be opened, so a missing file shows up later as a
// parse or comparison failure, not here.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Reads tests/data/en13757/<name>.hex, parses it as hex text and decodes it. The file must exist
// and hold valid hex text, because the parse result is dereferenced directly.
mbus::Telegram Golden(const QString &name)
{
    return mbus::Decode(*mbus::ParseHexText(ReadFile(DataDir() + QLatin1Char('/') + name + QStringLiteral(".hex"))));
}

// A small JSON Schema (2020-12) validator for the keywords the schema uses. A
// keyword it does not know fails the validation, so the schema cannot say
// more than is checked here.
class SchemaValidator {
public:
    // Keeps the whole schema so that "$ref" pointers resolve against its root.
    explicit SchemaValidator(const QJsonObject &root) : m_root(root) {}

    // Validation starts at the root with the path "$". On failure *why receives "path: reason",
    // for example "$.header.id: does not match ...".
    bool validate(const QJsonValue &v, QString *why) const { return check(v, m_root, QStringLiteral("$"), why); }

private:
    QJsonObject m_root;

    // QJsonValue holds every JSON number as a double, so "integer" means a double with no
    // fractional part: 1.0 passes and 1.5 does not. An unknown type name matches nothing.
    static bool isType(const QJsonValue &v, const QString &type)
    {
        if (type == QLatin1String("null"))
            return v.isNull();
        if (type == QLatin1String("string"))
            return v.isString();
        if (type == QLatin1String("number"))
            return v.isDouble();
        if (type == QLatin1String("integer"))
            return v.isDouble() && std::floor(v.toDouble()) == v.toDouble();
        if (type == QLatin1String("object"))
            return v.isObject();
        if (type == QLatin1String("array"))
            return v.isArray();
        if (type == QLatin1String("boolean"))
            return v.isBool();
        return false;
    }

    // Follows a local pointer one key at a time from the root. "#/$defs/record" drops the leading
    // "#/" and reads m_root["$defs"]["record"].
    QJsonObject resolve(const QString &ref) const
    {
        QJsonObject o = m_root;
        for (const QString &part : ref.mid(2).split(QLatin1Char('/')))
            o = o.value(part).toObject();
        return o;
    }

    // Applies every keyword of schema s to v and stops at the first failure. Keywords that
    // constrain one kind of value (properties, required, additionalProperties, items, minimum,
    // maximum, pattern) let values of other kinds pass, as JSON Schema does; type, enum, const,
    // $ref and oneOf apply to any value.
    bool check(const QJsonValue &v, const QJsonObject &s, const QString &at, QString *why) const
    {
        // These keywords carry no constraint; "$defs" is only reached through "$ref".
        static const QStringList annotations{"$schema", "$id", "title", "description", "$defs"};
        for (auto it = s.begin(); it != s.end(); ++it) {
            const QString k = it.key();
            const QJsonValue kv = it.value();
            if (annotations.contains(k))
                continue;
            if (k == QLatin1String("$ref")) {
                if (!kv.toString().startsWith(QLatin1String("#/")))
                    return fail(why, at, QStringLiteral("unsupported $ref ") + kv.toString());
                // The referenced schema is checked in addition to the sibling keywords, not
                // instead of them.
                if (!check(v, resolve(kv.toString()), at, why))
                    return false;
            } else if (k == QLatin1String("type")) {
                // "type" may be a single name or an array of names, and v must match at least one
                // of them.
                const QJsonArray types = kv.isArray() ? kv.toArray() : QJsonArray{kv};
                bool any = false;
                for (const QJsonValue &t : types)
                    any = any || isType(v, t.toString());
                if (!any)
                    return fail(why, at, QStringLiteral("not of type ") + QString::fromUtf8(QJsonDocument(types).toJson(QJsonDocument::Compact)));
            } else if (k == QLatin1String("properties")) {
                const QJsonObject props = kv.toObject();
                const QJsonObject o = v.toObject();
                // Only properties present in v are checked here; whether a property may be absent
                // is decided by "required".
                for (auto p = props.begin(); p != props.end(); ++p)
                    if (v.isObject() && o.contains(p.key()) && !check(o.value(p.key()), p.value().toObject(), at + QLatin1Char('.') + p.key(), why))
                        return false;
            } else if (k == QLatin1String("required")) {
                for (const QJsonValue &r : kv.toArray())
                    if (v.isObject() && !v.toObject().contains(r.toString()))
                        return fail(why, at, QStringLiteral("lacks ") + r.toString());
            } else if (k == QLatin1String("additionalProperties")) {
                // Only the boolean form is handled. false rejects any key that the sibling
                // "properties" does not list; true allows every key.
                if (!kv.isBool())
                    return fail(why, at, QStringLiteral("additionalProperties must be true or false here"));
                const QJsonObject props = s.value(QLatin1String("properties")).toObject();
                if (v.isObject() && !kv.toBool())
                    for (const QString &key : v.toObject().keys())
                        if (!props.contains(key))
                            return fail(why, at, QStringLiteral("has the field %1 the schema does not describe").arg(key));
            } else if (k == QLatin1String("items")) {
                const QJsonArray a = v.toArray();
                // Each element is checked with its index in the path, for example "$.records[2]".
                for (int i = 0; v.isArray() && i < a.size(); ++i)
                    if (!check(a.at(i), kv.toObject(), QStringLiteral("%1[%2]").arg(at).arg(i), why))
                        return false;
            } else if (k == QLatin1String("enum")) {
                // Compares with QJsonValue equality, and numbers are doubles, so 1 and 1.0 count
                // as the same value.
                if (!kv.toArray().contains(v))
                    return fail(why, at, QStringLiteral("not one of the enumerated values"));
            } else if (k == QLatin1String("const")) {
                if (v != kv)
                    return fail(why, at, QStringLiteral("not the constant"));
            } else if (k == QLatin1String("minimum")) {
                if (v.isDouble() && v.toDouble() < kv.toDouble())
                    return fail(why, at, QStringLiteral("below the minimum"));
            } else if (k == QLatin1String("maximum")) {
                if (v.isDouble() && v.toDouble() > kv.toDouble())
                    return fail(why, at, QStringLiteral("above the maximum"));
            } else if (k == QLatin1String("pattern")) {
                // QRegularExpression::match searches anywhere in the string, which matches the
                // unanchored meaning of "pattern". A schema pattern needs ^ and $ to cover the
                // whole string.
                if (v.isString() && !QRegularExpression(kv.toString()).match(v.toString()).hasMatch())
                    return fail(why, at, QStringLiteral("does not match ") + kv.toString());
            } else if (k == QLatin1String("oneOf")) {
                // Each alternative is checked on its own, and exactly one must pass. last keeps
                // the reason from the most recent failing alternative for the message. Each bool
                // result adds 0 or 1.
                int matches = 0;
                QString last;
                for (const QJsonValue &alt : kv.toArray())
                    matches += check(v, alt.toObject(), at, &last);
                if (matches != 1)
                    return fail(why, at, QStringLiteral("matches %1 of oneOf (%2)").arg(matches).arg(last));
            } else {
                // A keyword not handled above fails the validation instead of being ignored.
                return fail(why, at, QStringLiteral("unsupported keyword ") + k);
            }
        }
        return true;
    }

    // Always returns false so that callers can write "return fail(...)". why may be null when only
    // the verdict is wanted.
    static bool fail(QString *why, const QString &at, const QString &what)
    {
        if (why)
            *why = at + QStringLiteral(": ") + what;
        return false;
    }
};

// An unreadable or unparsable schema file gives an empty object. An empty object has no keywords
// and accepts everything, so schemaIsChecked would then see its bad documents pass and fail.
QJsonObject Schema()
{
    return QJsonDocument::fromJson(ReadFile(Src() + QStringLiteral("/schema/tessam-decode.schema.json"))).object();
}

} // namespace

class TstExports : public QObject {
    Q_OBJECT
private slots:
    void schemaIsChecked();
    void jsonMatchesSchema_data();
    void jsonMatchesSchema();
    void xmlRoundTrips_data();
    void xmlRoundTrips();
    void xmlLayout();
    void jsonLines();
};

// The validator itself catches what the schema forbids.
void TstExports::schemaIsChecked()
{
    const SchemaValidator v(Schema());
    QString why;
    // A document that must pass: one header, one record and a null error.
    const QByteArray good = "{\"header\":{\"address\":1,\"id\":\"12345678\",\"manufacturer\":\"ABC\",\"version\":1,\"medium\":\"Water\","
                            "\"access\":0,\"status\":0},\"records\":[{\"storage\":0,\"tariff\":0,\"subunit\":0,\"function\":\"instantaneous\","
                            "\"quantity\":\"Volume\",\"value\":1.0,\"unit\":\"m³\",\"raw\":\"04 13 E8 03 00 00\"}],\"error\":null}";
    QVERIFY2(v.validate(QJsonDocument::fromJson(good).object(), &why), qPrintable(why));
    // Each pair swaps one fragment of the good document for a wrong one. Every changed document
    // must be rejected; the next-to-last pair removes the "error" field entirely.
    const QList<QPair<QByteArray, QByteArray>> bad{
        {"\"id\":\"12345678\"", "\"id\":\"1234567\""},
        {"\"status\":0}", "\"status\":0,\"extra\":1}"},
        {"\"function\":\"instantaneous\"", "\"function\":\"now\""},
        {"\"value\":1.0", "\"value\":true"},
        {"\"raw\":\"04 13 E8 03 00 00\"", "\"raw\":\"0413\""},
        {",\"error\":null", ""},
        {"\"address\":1", "\"address\":300"},
    };
    for (const auto &[from, to] : bad) {
        QByteArray changed = good;
        // QByteArray::replace changes every occurrence, and each fragment occurs only once in
        // good.
        changed.replace(from, to);
        // The failure message is the changed document, so the case that slipped through is
        // visible.
        QVERIFY2(!v.validate(QJsonDocument::fromJson(changed).object(), &why), changed.constData());
    }
}

void TstExports::jsonMatchesSchema_data()
{
    QTest::addColumn<QString>("name");
    // One row per .hex file, sorted by name and named after the file. chopped(4) drops ".hex" from
    // the row value.
    for (const QString &f : QDir(DataDir()).entryList({QStringLiteral("*.hex")}, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(f)) << f.chopped(4);
}

void TstExports::jsonMatchesSchema()
{
    QFETCH(QString, name);
    const SchemaValidator v(Schema());
    const mbus::Telegram t = Golden(name);
    QString why;
    // Three exports of the same telegram: alone, in a batch with itself (two entries), and as one
    // JSON line with its input name. All three must fit the one schema.
    const QStringList outputs{mbus::ToJson(t), mbus::ToJson(QList<mbus::Telegram>{t, t}),
                              mbus::ToJsonLine(t, name + QStringLiteral(".hex"))};
    for (const QString &json : outputs) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
        // The parse is checked first, because doc.object() of broken JSON is empty and would give
        // a misleading schema message.
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + QLatin1Char(' ') + json));
        QVERIFY2(v.validate(doc.object(), &why), qPrintable(why + QLatin1Char(' ') + json));
    }
}

// Uses the same rows as the JSON test, one per golden telegram.
void TstExports::xmlRoundTrips_data() { jsonMatchesSchema_data(); }

void TstExports::xmlRoundTrips()
{
    QFETCH(QString, name);
    const mbus::Telegram t = Golden(name);
    const QString xml = mbus::ToXml({t});
    QXmlStreamReader r(xml);
    // Parse state. records holds one map of child-element text per DataRecord, slave holds the
    // SlaveInformation children, and current points to the map that the next leaf elements go
    // into.
    QList<QMap<QString, QString>> records;
    QMap<QString, QString> slave;
    QString error;
    QMap<QString, QString> *current = nullptr;
    QStringList ids;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const QString n = r.name().toString();
            if (n == QLatin1String("SlaveInformation")) {
                current = &slave;
            } else if (n == QLatin1String("DataRecord")) {
                ids << r.attributes().value(QLatin1String("id")).toString();
                records.append(QMap<QString, QString>());
                // The pointer is taken again after each append, because appending may move the
                // list's elements.
                current = &records.last();
            } else if (n == QLatin1String("Error")) {
                // readElementText reads up to the matching end tag, so the reader moves past the
                // element's text before the next readNext.
                error = r.readElementText();
            } else if (current && n != QLatin1String("MBusData")) {
                (*current)[n] = r.readElementText();
            }
        }
    }
    // hasError reports malformed XML, so this assertion is the well-formedness check.
    QVERIFY2(!r.hasError(), qPrintable(r.errorString() + QLatin1Char('\n') + xml));
    QCOMPARE(error, t.error);
    // Header fields are optional and are compared only when the decoder found them.
    if (t.header.id)
        QCOMPARE(slave.value(QStringLiteral("Id")), *t.header.id);
    if (t.header.manufacturer)
        QCOMPARE(slave.value(QStringLiteral("Manufacturer")), *t.header.manufacturer);
    if (t.header.access)
        QCOMPARE(slave.value(QStringLiteral("AccessNumber")).toInt(), *t.header.access);
    QCOMPARE(records.size(), t.records.size());
    for (int i = 0; i < records.size(); ++i) {
        const mbus::Record &rec = t.records[i];
        const QMap<QString, QString> &x = records[i];
        // Record ids count up from 0 in document order.
        QCOMPARE(ids[i], QString::number(i));
        if (rec.trailer) {
            // A trailer record carries its raw bytes as hex text in Value instead of a number.
            QCOMPARE(QByteArray::fromHex(x.value(QStringLiteral("Value")).toLatin1()), rec.raw);
            continue;
        }
        QCOMPARE(x.value(QStringLiteral("StorageNumber")).toULongLong(), qulonglong(rec.storage));
        QCOMPARE(x.value(QStringLiteral("Tariff")).toUInt(), rec.tariff);
        QCOMPARE(x.value(QStringLiteral("Device")).toUInt(), rec.subunit);
        QCOMPARE(x.value(QStringLiteral("Unit")), rec.unit);
        QCOMPARE(x.value(QStringLiteral("Quantity")), rec.quantity);
        QCOMPARE(x.value(QStringLiteral("Value")), rec.valueText());
        // Besides the exact text, a numeric value must read back as the same double.
        if (rec.kind == mbus::ValueKind::Number)
            QCOMPARE(x.value(QStringLiteral("Value")).toDouble(), rec.number);
        // Function names end in "value" (for example "Instantaneous value"); the only exception is
        // the error-state form.
        QVERIFY(x.value(QStringLiteral("Function")).endsWith(QLatin1String("value"))
                || x.value(QStringLiteral("Function")) == QLatin1String("Value during error state"));
    }
}

// The layout itself, on the standard's water meter example.
void TstExports::xmlLayout()
{
    // The exact text is compared, including indentation, the blank lines between blocks and the
    // final newline.
    const QString xml = mbus::ToXml({Golden(QStringLiteral("standard_water"))});
    QCOMPARE(xml, QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<MBusData>\n\n"
        "    <SlaveInformation>\n"
        "        <Id>12345678</Id>\n"
        "        <Manufacturer>PAD</Manufacturer>\n"
        "        <Version>1</Version>\n"
        "        <Medium>Water</Medium>\n"
        "        <AccessNumber>85</AccessNumber>\n"
        "        <Status>00</Status>\n"
        "        <Signature>0000</Signature>\n"
        "    </SlaveInformation>\n\n"
        "    <DataRecord id=\"0\">\n"
        "        <Function>Instantaneous value</Function>\n"
        "        <StorageNumber>0</StorageNumber>\n"
        "        <Tariff>0</Tariff>\n"
        "        <Device>0</Device>\n"
        "        <Unit>m³</Unit>\n"
        "        <Quantity>Volume</Quantity>\n"
        "        <Value>12.565</Value>\n"
        "    </DataRecord>\n\n"
        "    <DataRecord id=\"1\">\n"
        "        <Function>Maximum value</Function>\n"
        "        <StorageNumber>5</StorageNumber>\n"
        "        <Tariff>0</Tariff>\n"
        "        <Device>0</Device>\n"
        "        <Unit>m³/h</Unit>\n"
        "        <Quantity>Volume flow</Quantity>\n"
        "        <Value>0.113</Value>\n"
        "    </DataRecord>\n\n"
        "    <DataRecord id=\"2\">\n"
        "        <Function>Instantaneous value</Function>\n"
        "        <StorageNumber>0</StorageNumber>\n"
        "        <Tariff>2</Tariff>\n"
        "        <Device>1</Device>\n"
        "        <Unit>Wh</Unit>\n"
        "        <Quantity>Energy</Quantity>\n"
        "        <Value>218370</Value>\n"
        "    </DataRecord>\n\n"
        "</MBusData>\n"));

    // Text that XML must escape, and a control character it cannot carry.
    const mbus::Telegram t = mbus::Decode(QByteArray::fromHex("780DFD1106013C2226263E"));
    // The decoded record still holds all five special characters and the control character U+0001.
    QCOMPARE(t.records.first().text, QStringLiteral(">&&\"<\x01"));
    // The five XML-special characters become entities. U+0001 is not allowed in XML 1.0 text, so
    // it is written as the replacement character U+FFFD.
    QVERIFY(mbus::ToXml({t}).contains(QStringLiteral("<Value>&gt;&amp;&amp;&quot;&lt;\uFFFD</Value>")));
}

void TstExports::jsonLines()
{
    const mbus::Telegram t = Golden(QStringLiteral("multi_1"));
    const QString line = mbus::ToJsonLine(t, QStringLiteral("a.hex"));
    // One telegram is one line: exactly one newline, and it is the last character.
    QVERIFY(line.endsWith(QLatin1Char('\n')));
    QCOMPARE(line.count(QLatin1Char('\n')), 1);
    // "input" is the first key, followed by the header.
    QVERIFY(line.startsWith(QStringLiteral("{\"input\":\"a.hex\",\"header\":{")));
    // The same object as the one-telegram JSON, "input" added.
    QJsonObject one = QJsonDocument::fromJson(mbus::ToJson(t).toUtf8()).object();
    // QJsonObject keeps its keys sorted, so this equality ignores key order and checks only that
    // the line adds "input" and nothing else.
    one.insert(QStringLiteral("input"), QStringLiteral("a.hex"));
    QCOMPARE(QJsonDocument::fromJson(line.toUtf8()).object(), one);

    // This overload is for input that could not be read: it takes an input label and an error
    // message, with no telegram.
    const QString bad = mbus::ToJsonLine(QStringLiteral("-:3"), QStringLiteral("line 3: 'G' is not a hex digit"));
    // Every header field is null and the records list is empty, so a failed line has the same
    // shape as a decoded one.
    QCOMPARE(bad, QStringLiteral("{\"input\":\"-:3\",\"header\":{\"address\":null,\"id\":null,\"manufacturer\":null,\"version\":null,"
                                 "\"medium\":null,\"access\":null,\"status\":null},\"records\":[],"
                                 "\"error\":\"line 3: 'G' is not a hex digit\"}\n"));
    QString why;
    // The failure line must also fit the schema.
    QVERIFY2(SchemaValidator(Schema()).validate(QJsonDocument::fromJson(bad.toUtf8()).object(), &why), qPrintable(why));
}

QTEST_MAIN(TstExports)
#include "tst_exports.moc"
