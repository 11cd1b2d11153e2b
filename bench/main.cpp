// Speed and memory figures of the program beside a floor and beside Qt's own SQL models; not
// part of the tests.
//
//   bangdan-bench generate FILE [--tickets N]
//   bangdan-bench run FILE [--only LETTERS] [--rounds N] [--warm N] [--server URI|none]
//   bangdan-bench gui FILE [--rounds N] [--template FILE] [--password TEXT]
//   bangdan-bench dailycopy FILE [--save-every MS]
//   bangdan-bench unfinished FILE [--plates N] [--warm N] [--server URI|none]
//   bangdan-bench origins FILE [--list N]
//   bangdan-bench recordstart FILE
//   bangdan-bench verify FILE [--tickets N]

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "bench/child.h"
#include "bench/dailycopy.h"
#include "bench/generate.h"
#include "bench/gui.h"
#include "bench/measure.h"
#include "bench/origins.h"
#include "bench/recordstart.h"
#include "bench/report.h"
#include "bench/unfinished.h"
#include "bench/verify.h"
#include "common/error.h"
#include "data/pglink.h"

namespace {

int usage() {
    std::fprintf(
        stderr,
        "usage: bangdan-bench generate FILE [--tickets N]\n"
        "       bangdan-bench run FILE [--only LETTERS] [--rounds N] [--warm N]\n"
        "                             [--server postgresql://...|none]\n"
        "       bangdan-bench gui FILE [--rounds N] [--template FILE] [--password TEXT]\n"
        "       bangdan-bench dailycopy FILE [--save-every MS]\n"
        "       bangdan-bench unfinished FILE [--plates N] [--warm N]\n"
        "                             [--server postgresql://...|none]\n"
        "       bangdan-bench origins FILE [--list N]\n"
        "       bangdan-bench recordstart FILE\n"
        "       bangdan-bench verify FILE [--tickets N]   (made first when missing)\n"
        "figures of run: a today's view, b saving 10,000 changes, c memory, d daxie,\n"
        "e customer search, f the save after it, g totals, p plate search, s one ticket's\n"
        "save;\n"
        "a, b, e, f and p also on PostgreSQL: a throwaway cluster unless --server names\n"
        "an empty database\n");
    return 2;
}

}  // namespace

int main(int argc, char *argv[]) {
    const auto start = std::chrono::steady_clock::now();
    // Setting up a server register (migrate, its indexes) may be silent for long.
    pglink::setReplyWaitMs(pglink::noReplyLimit);
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    const QString path = QString::fromLocal8Bit(argv[2]);
    // Options after the positional arguments: "--name value".
    const int positional = command == "measure" ? 5 : 3;
    if (argc < positional)
        return usage();
    std::map<std::string, std::string> options;
    for (int i = positional; i < argc; i += 2) {
        if (i + 1 >= argc || std::strncmp(argv[i], "--", 2) != 0)
            return usage();
        options[argv[i] + 2] = argv[i + 1];
    }
    auto number = [&](const char *name, long fallback) {
        const auto found = options.find(name);
        return found == options.end() ? fallback : std::strtol(found->second.c_str(), nullptr, 10);
    };
    try {
        if (command == "gui-run")
            return guiRun(argc, argv, start, path, QString::fromStdString(options["folder"]),
                          QString::fromStdString(options["password"]),
                          options["first-copy"] == "yes");
        QCoreApplication application(argc, argv);
        if (command == "generate") {
            const long tickets = number("tickets", 1000000);
            return tickets > 0 ? generate(path, tickets) : usage();
        }
        if (command == "run")
            return runBench(path, {options["only"], int(number("rounds", 5)),
                                   int(number("warm", 0)), options["server"]});
        if (command == "gui") {
            // The template the build makes, beside the folder of the bench program.
            const QString shipped =
                QCoreApplication::applicationDirPath() + QStringLiteral("/../bangdanprint.bin");
            return runGui(
                path, int(number("rounds", 5)),
                options.count("template") ? QString::fromStdString(options["template"]) : shipped,
                QString::fromStdString(options["password"]));
        }
        // The longest wait of a save while the day's automatic copy runs (0: the copy alone).
        if (command == "dailycopy")
            return runDailyCopyBench(path, int(number("save-every", 1000)));
        // The plate typed on a new ticket: its unfinished tickets looked up, file and server.
        if (command == "unfinished")
            return runUnfinishedBench(
                path, {int(number("plates", 24)), int(number("warm", 11)), options["server"]});
        // The weights' origins of a long list, as its grid and its export read them.
        if (command == "origins")
            return runOriginsBench(path, int(number("list", 100000)));
        // The first start's record of every ticket (changes FILE).
        if (command == "recordstart")
            return runRecordStartBench(path);
        // The check of a register and its record against each other.
        if (command == "verify")
            return runVerifyBench(path, number("tickets", 1000000));
        if (command == "measure")
            return runMeasure(argv[2], {QString::fromLocal8Bit(argv[3]),
                                        QString::fromLocal8Bit(argv[4]), int(number("warm", 0))});
        if (command == "prepare") {
            prepareLikeTheProgram(path);
            return 0;
        }
        return usage();
    } catch (const Error &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
    }
    return 1;
}
