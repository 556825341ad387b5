// Telegram records as JSON, CSV and a plain text table (tessam-cli and the
// records view share them).
//
// JSON: {"header":{...},"records":[{...},...],"error":null}. The JSON only
// ever grows by fields (schema/tessam-decode.schema.json). Records keep the
// telegram order; a value is a number, a text (dates in ISO 8601, text
// strings, hex strings of binary data) or null; the 0F/1F manufacturer data at
// the end is {"function":"manufacturer specific","raw":"..."} (with
// "more_records_follow":true after 1F).
#pragma once

#include "mbus/telegram.h"

#include <QList>
#include <QString>

namespace mbus {

// One telegram.
QString ToJson(const Telegram &t);
// A readout of one or more telegrams: the header of the first, the records of
// all in order, the first error, and "telegrams": the count.
QString ToJson(const QList<Telegram> &readout);

// One telegram as one line of JSON (JSON Lines, for batches): the object of
// ToJson(t) on one line with "input" (the file name or line number) first.
QString ToJsonLine(const Telegram &t, const QString &input);
// The line of an input that holds no telegram (unreadable, not hex): header
// fields null, no records, the error.
QString ToJsonLine(const QString &input, const QString &error);

// XML in the normalised layout that M-Bus tools and bridges read:
// <MBusData> with <SlaveInformation> (Id, Manufacturer, Version, Medium,
// AccessNumber, Status, Signature) and one <DataRecord id="n"> a record
// (Function, StorageNumber, Tariff, Device, Unit, Quantity, Value); values in
// the base unit as in JSON; an <Error> when decoded in part.
QString ToXml(const QList<Telegram> &readout);
// Text for XML 1.0 (element content or attribute value): the five special
// characters escaped, characters XML cannot carry as U+FFFD.
QString XmlText(const QString &s);
// One record as a JSON object, as the records of ToJson() are written.
QString RecordToJson(const Record &r);

// CSV with the header line storage,tariff,subunit,function,quantity,value,unit,raw.
QString ToCsv(const QList<Telegram> &readout);

// A table for people: header lines, then one line a record.
QString ToText(const QList<Telegram> &readout);

// A JSON string literal ("..." with the escapes).
QString JsonString(const QString &s);
// A number as JSON: integers get ".0" ("12345.0"), others as written.
QString JsonNumber(const QString &numberText);

} // namespace mbus
