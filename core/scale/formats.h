#pragma once

#include <QString>
#include <memory>
#include <span>

#include "core/scale/framedecoder.h"

// The indicators' output formats beyond model code 1. Each is sent unasked and continuously.
namespace weightframe {

// Model codes 2 and 3: '=', then seven display characters with a real '.', and the sign ('0'
// or '-'). Code 2 sends the display least significant character first with the sign last;
// code 3 the sign first, then the display as it reads. No check: a frame is told by its '=',
// its sign byte, its characters and the byte after it, which must not continue it.
class EqualsFrameDecoder : public HuntingDecoder {
public:
    static constexpr char marker = '=';
    static constexpr qsizetype frameSize = 9;

    EqualsFrameDecoder(bool reversed, QString unitText)
        : HuntingDecoder(marker), reversed_(reversed), unitText_(std::move(unitText)) {}

protected:
    Match match(QByteArrayView fromMarker) const override;

private:
    bool reversed_;
    QString unitText_;
};

// Model code 4: 0x02, status bytes A, B and C, six characters of displayed weight, six of tare
// (the short form leaves them out), 0x0D, and an optional check byte, (-sum) & 0x7F of every
// byte before it. Status A bits 0-2 place the point (or the dummy zeros); B bit 0 net, bit 1
// negative, bit 2 over or under range, bit 3 motion, bit 4 kilograms (else pounds); C bits 0-2
// name other units (1 grams, 2 tonnes). The unit comes from the frame.
//
// The check byte may itself be 0x02: a frame ends at its 0x0D, found at its length, and the
// byte after it decides: the check, or the next frame's 0x02 when the indicator sends none.
class StatusFrameDecoder : public HuntingDecoder {
public:
    static constexpr qsizetype shortSize = 11;  // 0x02 to 0x0D, without the tare
    static constexpr qsizetype longSize = 17;

    StatusFrameDecoder() : HuntingDecoder(startByte) {}

    // The check byte for the bytes before it.
    static char checkByte(QByteArrayView bytes);

protected:
    Match match(QByteArrayView fromMarker) const override;
};

// Model code 5: text lines, "ST" (stable), "US" (moving), "OL" or "UL" (over or under range),
// ',', "GS" or "NT" (gross or net), ',', the sign ('+', '-' or a space), seven or eight
// characters of weight with its '.', and the unit ("kg", "t" or none), ended by CR LF. A line
// without the "GS"/"NT" field, or without a unit, is read too; a missing unit is the one of the
// settings. A line of "OL" or "UL" alone is an overload as well.
class LineDecoder : public FormatDecoder {
public:
    // A longer run of bytes without a line feed is no line of an indicator.
    static constexpr qsizetype maxLineSize = 256;

    explicit LineDecoder(QString unitText) : unitText_(std::move(unitText)) {}

    QList<Reading> feed(QByteArrayView bytes) override;
    void clear() override { tail_.clear(); }
    const QByteArray &tail() const { return tail_; }

    // The reading of one line without its line feed; nothing when it is no indicator line.
    std::optional<Reading> readLine(QByteArrayView line) const;

private:
    QString unitText_;
    QByteArray tail_;
};

// One model code as the settings offer it.
struct ModelFormat {
    qint32 code;
    const char16_t *name;
    const char16_t *layout;  // what the indicator sends, for whoever installs it
};

std::span<const ModelFormat> modelFormats();

// The decoder for a model code and the unit of the settings; nothing for a code that names no
// format.
std::unique_ptr<FormatDecoder> makeDecoder(qint32 modelCode, const QString &unitText);

}  // namespace weightframe
