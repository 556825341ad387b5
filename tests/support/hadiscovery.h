// Checks a Home Assistant MQTT discovery message for a sensor against the
// documented format: topic <prefix>/sensor/[<node_id>/]<object_id>/config,
// a JSON object with state_topic, unique_id, device (identifiers or
// connections), a known device_class whose unit is one Home Assistant accepts
// for it, and a state_class fit for that class.
#pragma once

#include <QByteArray>
#include <QString>

// Empty when the message is valid, else what is wrong.
QString CheckSensorDiscovery(const QString &topic, const QByteArray &payload, const QString &prefix = QStringLiteral("homeassistant"));
