// Figures for packing a ticket template: reading its source, writing the stream, Base64 lines,
// which is what `bangdan-template pack` does between reading and writing files; and reading
// the packed template back as the program loads it. The source is the shipped layout's
// statements repeated until it has the given number of lines.
//
//   bangdan-bench-template [LINES...]   (default 20000 200000)

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "common/error.h"
#include "reports/base64.h"
#include "reports/reportstream.h"
#include "reports/templateloader.h"
#include "reports/templatesource.h"

namespace {

constexpr int rounds = 3;

// The shipped source's statements, the page line once, the rest over and over.
QString longSource(qsizetype lineCount) {
    QFile file(QStringLiteral(BANGDAN_TICKET_SOURCE));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Unable to open file \"%1\"").arg(file.fileName()));
    QStringList statements;
    QString page;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1String("page ")))
            page = line;
        else
            statements << line;
    }
    QStringList lines{page};
    for (qsizetype i = 0; lines.size() < lineCount; ++i)
        lines << statements.at(i % statements.size());
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The median of a few rounds, in seconds.
template <typename Work>
double medianSeconds(Work work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char *argv[]) {
    std::vector<qsizetype> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(QByteArray(argv[i]).toLongLong());
    if (counts.empty())
        counts = {20000, 200000};
    try {
        std::printf("%10s %10s %10s %12s %10s\n", "lines", "source MB", "pack s", "µs a line",
                    "load s");
        for (const qsizetype count : counts) {
            const QString source = longSource(std::max<qsizetype>(count, 1));
            QByteArray packed;
            const double pack = medianSeconds([&] {
                packed = encodeBase64Lines(writeReportStream(parseTemplateSource(source)));
            });
            const double load = medianSeconds([&] {
                if (readReport(decodeBase64Lenient(packed)).objects.empty())
                    throw Error(QStringLiteral("the packed template came back empty"));
            });
            std::printf("%10lld %10.1f %10.3f %12.2f %10.3f\n", static_cast<long long>(count),
                        source.toUtf8().size() / 1e6, pack, pack * 1e6 / double(count), load);
        }
    } catch (const Error &e) {
        std::fprintf(stderr, "bangdan-bench-template: %s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
