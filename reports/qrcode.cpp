#include "reports/qrcode.h"

#include <qrencode.h>

#include <memory>

namespace {

struct InputFree {
    void operator()(QRinput *input) const { QRinput_free(input); }
};
struct CodeFree {
    void operator()(QRcode *code) const { QRcode_free(code); }
};

constexpr unsigned EciUtf8 = 26;

}  // namespace

QrCode QrCode::encode(const QString &text) {
    QrCode out;
    if (text.isEmpty())
        return out;
    const QByteArray utf8 = text.toUtf8();
    const std::unique_ptr<QRinput, InputFree> input(QRinput_new2(0, QR_ECLEVEL_M));
    if (!input || QRinput_appendECIheader(input.get(), EciUtf8) != 0 ||
        QRinput_append(input.get(), QR_MODE_8, int(utf8.size()),
                       reinterpret_cast<const unsigned char *>(utf8.constData())) != 0)
        return out;
    const std::unique_ptr<QRcode, CodeFree> code(QRcode_encodeInput(input.get()));
    if (!code || code->width <= 0)
        return out;
    out.width_ = code->width;
    out.modules_.resize(std::size_t(code->width) * code->width);
    // The low bit of each byte is the module's colour; the others say what part it is of.
    for (std::size_t i = 0; i < out.modules_.size(); ++i)
        out.modules_[i] = code->data[i] & 1;
    return out;
}
