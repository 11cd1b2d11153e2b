#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

#include "common/weight.h"

// What the scale indicators send, and the decoders that read it. Model code 1 is the
// indicator's weight frame, sent unasked:
//   0x02, sign, six digits, decimal places (an ASCII digit), the XOR of sign..decimals as two
//   hex characters, 0x03.
// The other model codes are in core/scale/formats.h.
namespace weightframe {

inline constexpr char startByte = 0x02;
inline constexpr char endByte = 0x03;
inline constexpr qsizetype bodySize = 9;    // start byte to decimal places
inline constexpr qsizetype frameSize = 12;  // with the check characters and the end byte

// What the display shows for an indicator's overload or error frame.
inline constexpr char16_t overloadText[] = u"超载/错误";
// What the display shows while the indicator sends a unit the register cannot take.
inline constexpr char16_t refusedUnitText[] = u"单位错误";

// The two check characters for the eight bytes from sign to decimal places.
QByteArray checkChars(QByteArrayView signToDecimals);

// A whole frame around the eight bytes from sign to decimal places.
QByteArray encode(QByteArrayView signToDecimals);

// What one frame says.
struct Reading {
    enum class Kind {
        Weight,
        Overload,     // beyond the indicator's range, or a frame that is no number
        RefusedUnit,  // a weight in a unit other than kilograms or tonnes
    };
    Kind kind = Kind::Weight;
    // From a whole frame that passed every test its format has (the check where it carries
    // one); false for bytes read by model code 1's bare offset rule.
    bool checked = false;
    // The frame carried a check of its own and passed it (model code 1's XOR characters, model
    // code 4's check byte). A frame without one may hold a flipped digit that still reads.
    bool verified = false;
    // When the reader took the frame's last byte from the port, in milliseconds of the
    // reader's steady clock; 0 until the reader stamps it.
    qint64 atMs = 0;
    QString text;   // the weight text for the register; empty unless a weight
    Weight weight;  // the same weight as a number, whatever unit the indicator sends
    // The indicator's own word on the load, for the formats that carry it; none where the
    // motion detector decides.
    std::optional<bool> moving;
    bool net = false;  // the indicator shows a net weight (its own tare taken off)
    QString unit;      // RefusedUnit: the unit as the indicator names it

    bool isWeight() const { return kind == Kind::Weight; }
    // Says the same as `other`: two frames in a row that agree prove a line without a check.
    bool sameAs(const Reading &other) const {
        return kind == other.kind && text == other.text && moving == other.moving &&
               net == other.net && unit == other.unit;
    }
};

// Turns received bytes into readings, keeping what a read cut short for the next bytes.
class FormatDecoder {
public:
    virtual ~FormatDecoder() = default;
    // The readings of every frame completed by these bytes, in order.
    virtual QList<Reading> feed(QByteArrayView bytes) = 0;
    // Forgets the kept bytes (after the port's queue was purged or the port reopened).
    virtual void clear() = 0;
};

// A decoder for frames that begin with a marker byte: keeps a frame cut by the end of a read,
// hunts for the marker, and on a frame that fails its tests skips the marker and hunts on.
class HuntingDecoder : public FormatDecoder {
public:
    QList<Reading> feed(QByteArrayView bytes) override;
    void clear() override { tail_.clear(); }
    const QByteArray &tail() const { return tail_; }

protected:
    explicit HuntingDecoder(char marker) : marker_(marker) {}

    struct Match {
        enum class Result { NeedMore, NoFrame, Frame };
        Result result = Result::NoFrame;
        qsizetype length = 0;  // Frame: the bytes the frame takes
        Reading reading;
    };
    static Match needMore() { return {Match::Result::NeedMore, 0, {}}; }
    static Match noFrame() { return {Match::Result::NoFrame, 0, {}}; }
    static Match frame(qsizetype length, Reading reading) {
        return {Match::Result::Frame, length, std::move(reading)};
    }

    // What the bytes from a marker to the end of what has arrived begin with.
    virtual Match match(QByteArrayView fromMarker) const = 0;

private:
    char marker_;
    QByteArray tail_;
};

// Model code 1. A decimal-places byte other than '0' to '5' makes no frame. Bytes that hold a start
// or an end byte anywhere give only whole frames with a good check; a frame cut by the end of the
// bytes is kept and completed by the next bytes fed. Bytes with neither are read as one frame
// beginning at their first byte, bytes 1 to 8 used unchecked, as the indicator's plain examples are
// written.
//
// "公斤" means the indicator sends kilograms: the text is in tonnes with three decimals
// ("12.340"); any other unit gives the number in general form ("12340").
class Decoder : public HuntingDecoder {
public:
    explicit Decoder(QString unitText = {})
        : HuntingDecoder(startByte), unitText_(std::move(unitText)) {}

    QList<Reading> feed(QByteArrayView bytes) override;

protected:
    Match match(QByteArrayView fromMarker) const override;

private:
    QString unitText_;
};

// A number as the indicator's characters spell it: `digits` with the point `places` digits
// from the right (a negative `places` stands for that many zeros after the digits).
struct DisplayNumber {
    qint64 digits = 0;
    int places = 0;
};

// Optional sign, digits, optional point; bytes below 33 at either end are ignored and a NUL
// ends the text. More digits than any indicator shows (18) are no number either.
std::optional<DisplayNumber> parseNumber(QString text);

// The reading of a weight sent in the unit that `unitText` names: "公斤" gives tonnes with
// three decimals, anything else the number in general form.
Reading weightReading(DisplayNumber n, bool checked, const QString &unitText);

}  // namespace weightframe

// The first reading of one buffer on its own, or nothing when it holds none.
std::optional<weightframe::Reading> decodeFrame(QByteArrayView buffer, const QString &unitText);
