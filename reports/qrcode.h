#pragma once

#include <QString>
#include <vector>

// A QR code's modules, made from a text. The text is stored as UTF-8 behind an ECI header that
// says so: without it a reader guesses the bytes' encoding and may turn Chinese into other
// characters (it reads them as Shift-JIS).
class QrCode {
public:
    // The code of `text` at error correction level M, the smallest version that holds it. An
    // empty text, or one too long for any version, gives the empty code.
    static QrCode encode(const QString &text);

    bool isEmpty() const { return width_ == 0; }
    // Modules a side, without the quiet zone.
    int width() const { return width_; }
    // Whether the module at column x, row y is dark.
    bool dark(int x, int y) const { return modules_[std::size_t(y) * width_ + x]; }

    // Modules of white a reader needs around the code; the code's box keeps them clear.
    static constexpr int QuietZone = 4;

private:
    int width_ = 0;
    std::vector<bool> modules_;
};
