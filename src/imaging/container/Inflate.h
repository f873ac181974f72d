#pragma once

// zlib, in one place: the streams inside PNG text and profile chunks, and PNG's chunk CRC.

#include <QByteArray>
#include <QtGlobal>

namespace larkspan {

// The zlib stream Stream inflated; empty when it is damaged, cut short, or inflates beyond
// kMaxMetadataBytes.
QByteArray Inflated(const QByteArray& Stream);

// How many bytes Stream inflates to, counted no further than one block past Cap, a damaged
// stream counted up to its damage: a bomb is measured without being held.
qint64 InflatedSize(const QByteArray& Stream, qint64 Cap);

// Data as a zlib stream; empty when zlib cannot.
QByteArray Deflated(const QByteArray& Data);

// The CRC-32 of Data, as PNG chunks carry it.
quint32 Crc32(const QByteArray& Data);

}  // namespace larkspan
