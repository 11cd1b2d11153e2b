#include "core/export/tableexport.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/smallfile.h"
#include "core/partialfiles.h"

namespace {

constexpr qint64 msPerDay = 86400000;
const QDate epoch1899(1899, 12, 30);
// Rows between two progress reports: often enough for a progress bar, rarely enough to cost
// nothing.
constexpr qint64 progressStep = 1000;
// Widest column, in characters, however long its texts.
constexpr int maxColumnWidth = 60;

// Days since 1899-12-30 of a date-time value: the serial number a spreadsheet keeps.
double serialOf(const Value &value) {
    return double(value.asDateTimeMs()) / double(msPerDay);
}

// Columns as wide as their texts; a CJK character is as wide as two Latin ones.
int displayWidth(std::string_view utf8) {
    int width = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if ((lead & 0xC0) == 0x80)
            continue;  // a continuation byte of a character already counted
        char32_t code = lead;
        if (lead >= 0xF0)
            code = 0x10000;  // beyond the basic plane: rare ideographs
        else if (lead >= 0xE0 && i + 2 < utf8.size())
            code = char32_t(lead & 0x0F) << 12 | char32_t(utf8[i + 1] & 0x3F) << 6 |
                   char32_t(utf8[i + 2] & 0x3F);
        // From the CJK radicals on, except the halfwidth forms.
        width += code >= 0x2E80 && !(code >= 0xFF61 && code <= 0xFFDC) ? 2 : 1;
    }
    return width;
}

// True when the cell is written in its column's own form (a number, a date); otherwise its
// text is: texts, and numbers the program cannot compute with, as they are stored.
bool inColumnForm(const Value &value, ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Weight:
            return value.isNumber() && value.fitsDecimal();
        case ColumnKind::DateTime:
        case ColumnKind::Date:
            return value.type() == Value::Type::DateTime;
        case ColumnKind::Integer:
            return value.isNumber() &&
                   (value.type() != Value::Type::Real || std::fabs(value.asReal()) < 9.2e18);
        case ColumnKind::Text:
            break;
    }
    return false;
}

// The UTF-8 text of a cell. Written with plain formatting: it runs for every cell of a long list.
std::string cellText(const Value &value, ColumnKind kind) {
    if (value.isNull())
        return {};
    char buffer[48];
    int size = -1;
    if (!inColumnForm(value, kind)) {
        // As stored.
    } else if (kind == ColumnKind::Weight) {
        // Rounded half away from zero to thousandths.
        const qint64 units = value.asDecimalUnits();
        const qint64 step = Value::decimalScale / 1000;
        const qint64 magnitude = (std::abs(units) + step / 2) / step;
        size = std::snprintf(buffer, sizeof buffer, "%s%lld.%03lld",
                             units < 0 && magnitude ? "-" : "", magnitude / 1000, magnitude % 1000);
    } else if (kind == ColumnKind::DateTime || kind == ColumnKind::Date) {
        const qint64 ms = value.asDateTimeMs();
        qint64 days = ms / msPerDay, rest = ms % msPerDay;
        if (rest < 0) {
            rest += msPerDay;
            --days;
        }
        const QDate date = epoch1899.addDays(days);
        const int seconds = int(rest / 1000);
        size = kind == ColumnKind::Date
                   ? std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year(),
                                   date.month(), date.day())
                   : std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d",
                                   date.year(), date.month(), date.day(), seconds / 3600,
                                   seconds / 60 % 60, seconds % 60);
    } else if (kind == ColumnKind::Integer) {
        size = std::snprintf(buffer, sizeof buffer, "%lld", value.asInteger());
    }
    if (size >= 0)
        return std::string(buffer, std::size_t(size));
    if (value.isText())
        return std::string(value.utf8());
    return value.asText().toStdString();
}

// Makes a text fit for a file that readers check: each ill-formed UTF-8 sequence (a stray
// byte, an encoded surrogate, an overlong form) becomes U+FFFD, and NUL, which would end the
// cell for many readers, is left out. Returns how many sequences were replaced; `droppedNuls`,
// when given, counts the NULs left out.
qint64 makeWellFormed(std::string &text, qint64 *droppedNuls = nullptr) {
    if (std::all_of(text.begin(), text.end(),
                    [](char ch) { return ch != 0 && static_cast<unsigned char>(ch) < 0x80; }))
        return 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t size = text.size();
    std::string out;
    out.reserve(size);
    qint64 replaced = 0;
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            if (lead != 0)
                out += char(lead);
            else if (droppedNuls)
                ++*droppedNuls;
            ++i;
            continue;
        }
        const std::size_t length = (lead & 0xE0) == 0xC0   ? 2
                                   : (lead & 0xF0) == 0xE0 ? 3
                                   : (lead & 0xF8) == 0xF0 ? 4
                                                           : 0;
        char32_t code = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        std::size_t taken = 1;
        while (taken < length && i + taken < size && (bytes[i + taken] & 0xC0) == 0x80)
            code = code << 6 | (bytes[i + taken++] & 0x3F);
        const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (length != 0 && taken == length && code >= least && code <= 0x10FFFF &&
            !(code >= 0xD800 && code <= 0xDFFF)) {
            out.append(text, i, length);
        } else {
            out += "\xEF\xBF\xBD";
            ++replaced;
        }
        i += taken;
    }
    text.swap(out);
    return replaced;
}

// Cuts a well-formed text to `limit` characters as a spreadsheet counts them (one beyond the
// basic plane counts two); true when it was longer.
bool cutToLimit(std::string &text, int limit) {
    if (text.size() <= std::size_t(limit))
        return false;
    int units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80)
            continue;
        units += byte >= 0xF0 ? 2 : 1;
        if (units > limit) {
            text.resize(i);
            return true;
        }
    }
    return false;
}

// A CSV cell that a spreadsheet would run as a formula when the file is opened.
bool looksLikeFormula(std::string_view text) {
    return !text.empty() &&
           std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

// The text of each cell as the file gets it, and what had to change for it.
class CellTexts {
public:
    CellTexts(const RowSource &rows, ExportNotes &notes, int limit)
        : rows_(rows), notes_(notes), limit_(limit) {
        notes_.cutLimit = limit;
    }

    std::string text(qint64 row, int column, const Value &value, ColumnKind kind) {
        std::string text = cellText(value, kind);
        notes_.replacedCharacters += makeWellFormed(text, &notes_.droppedNuls);
        if (limit_ > 0 && cutToLimit(text, limit_) && row != lastCutRow_) {
            lastCutRow_ = row;
            std::string name = column == 0 ? text : cellText(rows_.cell(row, 0), ColumnKind::Text);
            makeWellFormed(name);
            cutToLimit(name, 40);
            notes_.cutRows << QString::fromStdString(name);
        }
        return text;
    }

private:
    const RowSource &rows_;
    ExportNotes &notes_;
    int limit_;
    qint64 lastCutRow_ = -1;
};

bool report(const ExportProgress &progress, qint64 done, qint64 total) {
    return !progress || progress(done, total);
}

// The folder a file is written into, checked before anything is written.
QString folderOf(const QString &path) {
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        throw ExportError(QStringLiteral("文件夹不存在：%1")
                              .arg(QDir::toNativeSeparators(folder.absoluteFilePath())));
    return folder.absoluteFilePath();
}

[[noreturn]] void failWrite(const QString &path, const QString &reason) {
    throw ExportError(
        QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), reason));
}

// The system's reason when a write failed on one (a full disk, no right); Qt's and the
// workbook library's own texts say neither ("Unknown error", "ZIP_ERRNO").
[[noreturn]] void failWrite(const QString &path, int error, const QString &otherwise) {
    failWrite(path, error != 0 ? systemReason(error) : otherwise);
}

bool writeCsv(const QString &path, const QStringList &titles, const std::vector<ColumnKind> &kinds,
              const RowSource &rows, const ExportProgress &progress, ExportNotes &notes) {
    CellTexts texts(rows, notes, 0);
    folderOf(path);
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        failWrite(path, errno, file.errorString());
    const qint64 total = rows.rowCount();
    if (!report(progress, 0, total)) {
        file.cancelWriting();
        return false;
    }

    QByteArray buffer("\xEF\xBB\xBF");  // the byte-order mark tells spreadsheets it is UTF-8
    const auto field = [&buffer](std::string_view text, bool first, bool asText = false) {
        if (!first)
            buffer += ',';
        // The mark is part of the cell, inside its quotes.
        const bool marked = asText && looksLikeFormula(text);
        if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
            if (marked)
                buffer += '\'';
            buffer.append(text.data(), qsizetype(text.size()));
            return;
        }
        buffer += '"';
        if (marked)
            buffer += '\'';
        for (const char ch : text) {
            if (ch == '"')
                buffer += '"';
            buffer += ch;
        }
        buffer += '"';
    };
    const auto flush = [&] {
        errno = 0;
        if (file.write(buffer) != buffer.size())
            failWrite(path, errno, file.errorString());
        buffer.clear();
    };

    for (int c = 0; c < int(kinds.size()); ++c)
        field(titles.value(c).toStdString(), c == 0);
    buffer += "\r\n";
    for (qint64 r = 0; r < total; ++r) {
        for (int c = 0; c < int(kinds.size()); ++c) {
            const Value value = rows.cell(r, c);
            const ColumnKind kind = kinds[std::size_t(c)];
            // A number, even one written as its stored text, is never a formula.
            field(texts.text(r, c, value, kind), c == 0,
                  !inColumnForm(value, kind) && !value.isNumber());
        }
        buffer += "\r\n";
        if ((r + 1) % progressStep == 0) {
            flush();
            if (!report(progress, r + 1, total)) {
                file.cancelWriting();
                return false;
            }
        }
    }
    flush();
    if (!report(progress, total, total)) {
        file.cancelWriting();
        return false;
    }
    errno = 0;
    if (!file.commit())
        failWrite(path, errno, file.errorString());
    return true;
}

// A file that is removed when this goes out of scope, unless it was kept.
struct TemporaryPath {
    QString path;
    ~TemporaryPath() {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

struct WorkbookDeleter {
    void operator()(lxw_workbook *workbook) const { lxw_workbook_free(workbook); }
};

// Each call is made with errno cleared, so that a failure of the file under it is told by the
// system's reason.
void check(lxw_error error, const QString &path) {
    if (error != LXW_NO_ERROR)
        failWrite(path, errno, QString::fromUtf8(lxw_strerror(error)));
}

bool writeXlsx(const QString &path, const QStringList &titles, const std::vector<ColumnKind> &kinds,
               const RowSource &rows, const ExportProgress &progress, ExportNotes &notes) {
    CellTexts texts(rows, notes, xlsxCellLimit);
    const qint64 total = rows.rowCount();
    if (total + 1 > LXW_ROW_MAX)
        throw ExportError(
            QStringLiteral("共 %1 行，超过 Excel 一张表的上限 %2 行，请导出为 CSV 文件。")
                .arg(total)
                .arg(LXW_ROW_MAX - 1));

    // A name of its own in the target's folder, so that the rename at the end replaces the
    // target in one step.
    const QString folder = folderOf(path);
    // The program's partial name, locked while written: one left by a kill is removed at the
    // next start, one still being written is not.
    TemporaryPath temporary;
    std::unique_ptr<PartialLock> writing;
    {
        QTemporaryFile reserve(folder + u'/' + partialPrefix + QFileInfo(path).fileName() +
                               QStringLiteral(".XXXXXX"));
        reserve.setAutoRemove(false);
        errno = 0;
        if (!reserve.open())
            failWrite(path, errno, reserve.errorString());
        temporary.path = reserve.fileName();
        writing = std::make_unique<PartialLock>(temporary.path);
    }
    // Only the folder's owner could read a temporary file; the operator's file is an ordinary one.
    QFile::setPermissions(temporary.path, QFileInfo::exists(path)
                                              ? QFile::permissions(path)
                                              : QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadGroup | QFile::ReadOther);

    // Constant memory: each row goes to disk once the next one starts.
    lxw_workbook_options options = {LXW_TRUE, nullptr, LXW_FALSE};
    const QByteArray temporaryName = QFile::encodeName(temporary.path);
    std::unique_ptr<lxw_workbook, WorkbookDeleter> workbook(
        workbook_new_opt(temporaryName.constData(), &options));
    if (!workbook)
        failWrite(path, QStringLiteral("内存不足"));
    lxw_worksheet *sheet = workbook_add_worksheet(workbook.get(), nullptr);
    lxw_format *header = workbook_add_format(workbook.get());
    format_set_bold(header);
    lxw_format *weight = workbook_add_format(workbook.get());
    format_set_num_format(weight, "0.000");
    lxw_format *dateTime = workbook_add_format(workbook.get());
    format_set_num_format(dateTime, "yyyy-mm-dd hh:mm:ss");
    lxw_format *date = workbook_add_format(workbook.get());
    format_set_num_format(date, "yyyy-mm-dd");

    std::vector<int> widths(kinds.size(), 0);
    const auto writeText = [&](lxw_row_t r, lxw_col_t c, const std::string &text, lxw_format *f) {
        errno = 0;
        check(worksheet_write_string(sheet, r, c, text.c_str(), f), path);
        widths[c] = std::max(widths[c], displayWidth(text));
    };

    for (int c = 0; c < int(kinds.size()); ++c)
        writeText(0, lxw_col_t(c), titles.value(c).toStdString(), header);
    worksheet_freeze_panes(sheet, 1, 0);
    if (!report(progress, 0, total))
        return false;

    for (qint64 r = 0; r < total; ++r) {
        const auto row = lxw_row_t(r + 1);
        for (std::size_t c = 0; c < kinds.size(); ++c) {
            const Value value = rows.cell(r, int(c));
            const auto col = lxw_col_t(c);
            if (value.isNull())
                continue;
            const ColumnKind kind = kinds[c];
            if (!inColumnForm(value, kind)) {
                writeText(row, col, texts.text(r, int(c), value, kind), nullptr);
                continue;
            }
            lxw_error error = LXW_NO_ERROR;
            errno = 0;
            if (kind == ColumnKind::Weight)
                error = worksheet_write_number(
                    sheet, row, col, double(value.asDecimalUnits()) / Value::decimalScale, weight);
            else if (kind == ColumnKind::DateTime)
                error = worksheet_write_number(sheet, row, col, serialOf(value), dateTime);
            else if (kind == ColumnKind::Date)
                error = worksheet_write_number(sheet, row, col, std::floor(serialOf(value)), date);
            else
                error = worksheet_write_number(sheet, row, col, double(value.asInteger()), nullptr);
            check(error, path);
            widths[c] = std::max(widths[c], int(cellText(value, kind).size()));
        }
        if ((r + 1) % progressStep == 0 && !report(progress, r + 1, total))
            return false;
    }
    if (!report(progress, total, total))
        return false;

    for (std::size_t c = 0; c < widths.size(); ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c),
                             std::min(widths[c] + 2, maxColumnWidth), nullptr);
    errno = 0;
    check(workbook_close(workbook.release()), path);

    std::error_code error;
    std::filesystem::rename(temporary.path.toStdU16String(), path.toStdU16String(), error);
    if (error)
        failWrite(path, error.value(), QString::fromLocal8Bit(error.message()));
    temporary.path.clear();
    return true;
}

}  // namespace

ExportFormat exportFormatOf(const QString &path) {
    return path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? ExportFormat::Csv
                                                                      : ExportFormat::Xlsx;
}

QString exportText(const Value &value, ColumnKind kind) {
    return QString::fromStdString(cellText(value, kind));
}

bool exportTable(const QString &path, ExportFormat format, const QStringList &titles,
                 const std::vector<ColumnKind> &kinds, const RowSource &rows,
                 const ExportProgress &progress, ExportNotes *notes) {
    ExportNotes unused;
    ExportNotes &told = notes ? *notes : unused;
    told = {};
    if (format == ExportFormat::Csv)
        return writeCsv(path, titles, kinds, rows, progress, told);
    return writeXlsx(path, titles, kinds, rows, progress, told);
}

QString exportSummary(const QString &path, const ExportNotes &notes) {
    QString message = QStringLiteral("已导出到 %1").arg(QDir::toNativeSeparators(path));
    if (notes.replacedCharacters > 0)
        message +=
            QStringLiteral("\n有 %1 处无法识别的字符（不是有效的 UTF-8 文字）已替换为“\uFFFD”。")
                .arg(notes.replacedCharacters);
    if (notes.droppedNuls > 0)
        message += QStringLiteral("\n有 %1 个空字符（NUL，代码 0）不能写入文件，已略去。")
                       .arg(notes.droppedNuls);
    if (!notes.cutRows.isEmpty()) {
        constexpr int named = 20;
        QString rows = notes.cutRows.mid(0, named).join(QStringLiteral("、"));
        if (notes.cutRows.size() > named)
            rows += QStringLiteral(" 等 %1 行").arg(notes.cutRows.size());
        message += QStringLiteral("\n以下各行有超过 %1 个字符的文字，已截断到 %1 个字符：%2")
                       .arg(notes.cutLimit)
                       .arg(rows);
    }
    return message;
}
