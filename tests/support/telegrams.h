// Building and loading test telegrams: one place for frames and checksums.
//
//   QByteArray t = tg::Frame(5, tg::Header("44000001", "KBR", 0x20, 0x00, 0, 0x80) + tg::Hex("01FD1B05"));
//   QByteArray g = tg::Load("quenta4/inputs05.hex");   // tests/data/quenta4/inputs05.hex
//   AnswerView a(g); TLinkHeader h = TLinkHeader::FromFrame(a);
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace tg {

// "01 FD 1B" or "01FD1B" -> bytes (blanks and line breaks ignored).
QByteArray Hex(const QString &text);
// 8-bit sum, carry dropped.
uint8_t Checksum(const QByteArray &bytes);
// The 12 bytes after CI 0x72: ID (8 hex digits, most significant first),
// manufacturer letters, version, medium, access number, status, signature 0.
QByteArray Header(const QString &id, const QString &manuf, uint8_t version, uint8_t medium,
                  uint8_t access = 0, uint8_t status = 0);
// 68 L L 68 C A CI data CS 16.
QByteArray Frame(uint8_t address, const QByteArray &data, uint8_t ci = 0x72, uint8_t c = 0x08);
// 68 L L 68 C A userData CS 16, the user data starting with the CI (or empty).
QByteArray Long(uint8_t c, uint8_t address, const QByteArray &userData);
// 10 C A CS 16.
QByteArray Short(uint8_t c, uint8_t address);
// REQ_UD2: C 0x7B with the frame count bit set, 0x5B without.
QByteArray ReqUD2(uint8_t address, bool fcb = true);
// SND_NKE: C 0x40.
QByteArray SndNke(uint8_t address);
// SND_UD: C 0x73 with the frame count bit set, 0x53 without.
QByteArray SndUD(uint8_t address, uint8_t ci, const QByteArray &data = {}, bool fcb = true);
// The single-character acknowledgement E5.
QByteArray Ack();
// A well-formed long frame (68 L L 68, size L + 6, L >= 3, checksum, 16):
// its L; otherwise -1.
int CheckFrame(const QByteArray &frame);
// Recomputes L (both bytes) and the checksum of a long frame after a test changed it.
QByteArray Fixed(QByteArray frame);
// A golden telegram from tests/data (path relative to it; lines starting with
// '#' are comments); empty when missing.
QByteArray Load(const QString &relativePath);
// Every *.hex file under tests/data/<family> (relative paths, sorted).
QStringList Files(const QString &family);
QString DataDir();

} // namespace tg
