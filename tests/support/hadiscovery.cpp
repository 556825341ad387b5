/*
 * Checks a sensor discovery message step by step and returns the text of the first rule that
 * fails, or an empty string when every check passes. It checks the topic shape, then the JSON
 * object with state_topic and unique_id, then the device block and its keys, then the unit against
 * the device class, then the state class, and last the optional availability list.
 */
#include "support/hadiscovery.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

QString CheckSensorDiscovery(const QString &topic, const QByteArray &payload, const QString &prefix)
{
    // Topic: <discovery_prefix>/<component>/[<node_id>/]<object_id>/config, ids of [a-zA-Z0-9_-].
    const QRegularExpression topicRe(QStringLiteral("^%1/sensor/(?:[a-zA-Z0-9_-]+/)?[a-zA-Z0-9_-]+/config$")
                                         .arg(QRegularExpression::escape(prefix)));
    if (!topicRe.match(topic).hasMatch())
        return QStringLiteral("topic %1 is not <prefix>/sensor/[<node_id>/]<object_id>/config").arg(topic);
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &pe);
    // A JSON array or a scalar parses without error but is still refused here, because only an
    // object is accepted.
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return QStringLiteral("payload is no JSON object: %1").arg(pe.errorString());
    const QJsonObject o = doc.object();

    const QString state = o.value(QStringLiteral("state_topic")).toString();
    if (state.isEmpty())
        return QStringLiteral("state_topic missing");
    // The MQTT wildcards '+' and '#' are refused because a state topic must name one concrete
    // topic.
    if (state.contains(QLatin1Char('+')) || state.contains(QLatin1Char('#')))
        return QStringLiteral("state_topic %1 holds a wildcard").arg(state);
    if (o.value(QStringLiteral("unique_id")).toString().isEmpty())
        return QStringLiteral("unique_id missing");

    // The device: identifiers (a string or a list of strings) or connections.
    const QJsonValue dev = o.value(QStringLiteral("device"));
    if (!dev.isObject())
        return QStringLiteral("device missing (needed with unique_id to group the entities)");
    const QJsonObject d = dev.toObject();
    const QJsonValue ids = d.value(QStringLiteral("identifiers"));
    // identifiers passes as a non-empty string, or as a non-empty list whose first element is a
    // string; only that first element's type is checked. Without valid identifiers, a connections
    // array alone is enough.
    const bool idsOk = (ids.isString() && !ids.toString().isEmpty())
        || (ids.isArray() && !ids.toArray().isEmpty() && ids.toArray().first().isString());
    if (!idsOk && !d.value(QStringLiteral("connections")).isArray())
        return QStringLiteral("device has neither identifiers nor connections");
    static const QSet<QString> deviceKeys = {QStringLiteral("identifiers"), QStringLiteral("connections"),
                                             QStringLiteral("name"), QStringLiteral("manufacturer"),
                                             QStringLiteral("model"), QStringLiteral("sw_version"),
                                             QStringLiteral("hw_version"), QStringLiteral("serial_number"),
                                             QStringLiteral("suggested_area"), QStringLiteral("via_device"),
                                             QStringLiteral("configuration_url"), QStringLiteral("model_id")};
    for (auto it = d.begin(); it != d.end(); ++it) {
        if (!deviceKeys.contains(it.key()))
            return QStringLiteral("device key %1 is not a documented one").arg(it.key());
        // identifiers and connections may be lists, while every other accepted device key must
        // hold a string; a number for "model" fails.
        if (it.key() != QLatin1String("identifiers") && it.key() != QLatin1String("connections") && !it.value().isString())
            return QStringLiteral("device %1 must be a string").arg(it.key());
    }

    // Units Home Assistant accepts per sensor device class (the classes used
    // for meters; a class outside this list is refused here).
    static const QHash<QString, QStringList> units = {
        {QStringLiteral("energy"), {"Wh", "kWh", "MWh", "GWh", "MJ", "GJ"}},
        {QStringLiteral("water"), {"L", "m³", "ft³", "CCF", "gal"}},
        {QStringLiteral("gas"), {"m³", "ft³", "CCF"}},
        {QStringLiteral("volume"), {"L", "mL", "m³", "ft³", "CCF", "gal", "fl. oz."}},
        {QStringLiteral("power"), {"W", "kW"}},
        {QStringLiteral("volume_flow_rate"), {"m³/h", "ft³/min", "L/min", "gal/min"}},
        {QStringLiteral("temperature"), {"°C", "°F", "K"}},
    };
    const QString unit = o.value(QStringLiteral("unit_of_measurement")).toString();
    // A unit is required even when no device_class is given.
    if (!o.contains(QStringLiteral("unit_of_measurement")) || unit.isEmpty())
        return QStringLiteral("unit_of_measurement missing");
    const QString cls = o.value(QStringLiteral("device_class")).toString();
    // device_class is optional. When it is present, its unit must be in its own list: "gas" with
    // "kWh" fails, and "energy" with "kWh" passes.
    if (o.contains(QStringLiteral("device_class"))) {
        if (!units.contains(cls))
            return QStringLiteral("device_class %1 unknown").arg(cls);
        if (!units.value(cls).contains(unit))
            return QStringLiteral("unit %1 is not accepted for device_class %2").arg(unit, cls);
    }
    const QString sc = o.value(QStringLiteral("state_class")).toString();
    // A missing state_class reads as an empty string and fails this check, so state_class is
    // required.
    if (sc != QLatin1String("measurement") && sc != QLatin1String("total") && sc != QLatin1String("total_increasing"))
        return QStringLiteral("state_class %1 is not measurement, total or total_increasing").arg(sc);
    // Meter readings of these classes are totals; a measurement class is refused.
    if ((cls == QLatin1String("energy") || cls == QLatin1String("water") || cls == QLatin1String("gas")) && sc == QLatin1String("measurement"))
        return QStringLiteral("device_class %1 needs state_class total or total_increasing").arg(cls);

    // A value that is not an array converts to an empty array and is refused like an empty list.
    // availability_mode counts as "latest" when it is absent.
    if (o.contains(QStringLiteral("availability"))) {
        const QJsonArray av = o.value(QStringLiteral("availability")).toArray();
        if (av.isEmpty())
            return QStringLiteral("availability must be a list of {topic}");
        for (const QJsonValue &a : av)
            if (a.toObject().value(QStringLiteral("topic")).toString().isEmpty())
                return QStringLiteral("availability entry without topic");
        const QString mode = o.value(QStringLiteral("availability_mode")).toString(QStringLiteral("latest"));
        if (mode != QLatin1String("all") && mode != QLatin1String("any") && mode != QLatin1String("latest"))
            return QStringLiteral("availability_mode %1 unknown").arg(mode);
    }
    return QString();
}
