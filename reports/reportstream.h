#pragma once

#include <QByteArray>

#include "common/error.h"
#include "reports/reporttemplate.h"

// The binary report stream, the content of a template file once its Base64 is decoded.
//
//   byte 0      format version: 1, or 2 for a template with a QR code (kind 4), which a
//               reader of version 1 alone refuses whole instead of drawing it in part; a
//               reader refuses versions above 31
//   bytes 1..   body, every integer little-endian:
//     magic     4 bytes "BDRT"
//     page      i32 paper width, i32 paper height (hundredths of a millimetre),
//               u8 orientation (0 portrait, 1 landscape),
//               i32 margin left, top, right, bottom (hundredths of a millimetre)
//     count     u32 number of objects
//     object    u8 kind (1 text, 2 line, 3 rectangle, 4 QR code, from version 2),
//               i32 x, y, width, height, pen width (hundredths of a millimetre),
//               str text, str font families (joined by ","),
//               i32 font size (hundredths of a point),
//               u8 style (1 bold, 2 italic, 4 underline),
//               u8 alignment (horizontal 0 left, 1 centre, 2 right in the low four bits;
//                             vertical 0 top, 1 middle, 2 bottom in the high four bits),
//               u8 frame (1 left, 2 top, 4 right, 8 bottom), u8 flags (1 word wrap)
//     str       u32 byte count, then that many bytes of UTF-8
//   Nothing may follow the last object.

constexpr quint8 ReportStreamVersion = 1;
constexpr quint8 ReportStreamQrVersion = 2;
constexpr quint8 ReportStreamMaxVersion = 31;

// A body that cannot be read. The text says where and why.
class ReportBodyError : public Error {
public:
    using Error::Error;
};

// The stream of a template: version 1 unless it has a QR code, so a template without one reads
// in every program. Throws Error for a template outside the limits.
QByteArray writeReportStream(const ReportTemplate &report);

// Reads a body (the bytes after the version byte) of the given version. Throws
// ReportBodyError for anything it cannot read. Counts and lengths are checked against the
// bytes left before anything is built for them, so no input makes it allocate beyond its size.
ReportTemplate readReportBody(quint8 version, const QByteArray &body);
