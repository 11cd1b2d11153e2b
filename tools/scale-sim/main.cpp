// scale-sim: a weighbridge indicator on a pseudo-terminal, for trying the scale link by hand.
//
// Prints the terminal's device path, then sends weight frames unasked until SIGINT or SIGTERM:
//   0x02, sign, six digits, decimal places, XOR of sign..decimals as two hex characters, 0x03.
// SIGUSR1 stops sending and resumes it, as an indicator switched off and on again.

#include <fcntl.h>
#include <getopt.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t pauseToggles = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

void onPauseSignal(int) {
    pauseToggles = pauseToggles + 1;
}

// The ramp's highest load, as a share of the final weight.
constexpr double rampPeak = 1.04;
// What an indicator sends when the load is beyond its range.
constexpr char overloadBody[] = "+OL    0";

void usage(std::FILE *out) {
    std::fputs(
        "Usage: scale-sim [options]\n"
        "Makes a pseudo-terminal, prints its device path on the first line of stdout and sends\n"
        "weight frames to it until interrupted (SIGINT or SIGTERM). SIGUSR1 stops sending and\n"
        "resumes it, so that the link goes stale and comes back.\n"
        "\n"
        "  --weight T        load on the scale in tonnes (default 12.34; may be negative)\n"
        "  --unit kg|t       unit the indicator sends in (default kg: 12.34 t goes out as 12340);\n"
        "                    set tongxun.单位 to 公斤 for kg, 吨 for t\n"
        "  --decimals D      decimal places in the frame, 0 to 5 (default 0 for kg, 3 for t)\n"
        "  --rate HZ         frames per second (default 10)\n"
        "  --ramp            start at zero, drive the weight up and settle on --weight, as a\n"
        "                    truck rolling on\n"
        "  --ramp-seconds S  how long the ramp takes to settle (default 6)\n"
        "  --blank-sign      send a blank instead of '+' for weights not below zero\n"
        "  --baud N          write the bytes at the pace of a line of N baud (10 bits a byte),\n"
        "                    so that a frame may be split across reads (default: at once)\n"
        "  --noise P         flip one bit in that fraction of the bytes, 0 to 1 (default 0)\n"
        "  --overload        send the indicator's overload frame instead of a weight\n"
        "  --help            this text\n",
        out);
}

// The heaviest load in tonnes that the frame carries, at its resolution, with the ramp's peak.
double heaviestTonnes(double unitFactor, int decimals, double peak) {
    const double scale = std::pow(10.0, decimals);
    double units = std::floor(999999.0 / peak);
    while (units > 0 && std::round(units * peak) > 999999)
        units -= 1;
    return units / scale / unitFactor;
}

bool parseDouble(const char *text, double *out) {
    char *end = nullptr;
    errno = 0;
    *out = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(*out);
}

// Eight bytes from sign to decimal places for a value in the indicator's unit.
bool body(double value, int decimals, bool blankSign, char (&out)[16]) {
    const double scaled = std::round(std::fabs(value) * std::pow(10.0, decimals));
    if (scaled > 999999)
        return false;
    const char sign = value < 0 && scaled > 0 ? '-' : (blankSign ? ' ' : '+');
    std::snprintf(out, sizeof out, "%c%06ld%c", sign, static_cast<long>(scaled),
                  char('0' + decimals));
    return true;
}

std::string frame(const char bodyBytes[8]) {
    unsigned check = 0;
    for (int i = 0; i < 8; ++i)
        check ^= static_cast<unsigned char>(bodyBytes[i]);
    static const char hex[] = "0123456789ABCDEF";
    std::string f;
    f += '\x02';
    f.append(bodyBytes, 8);
    f += hex[(check >> 4) & 0xF];
    f += hex[check & 0xF];
    f += '\x03';
    return f;
}

// The load while a truck rolls on: rises, overshoots a little, swings and settles.
double rampLoad(double target, double seconds, double total) {
    if (seconds >= total)
        return target;
    const double rise = total * 0.5;
    if (seconds < rise) {
        const double x = seconds / rise;
        return target * rampPeak * x * x * (3 - 2 * x);
    }
    const double x = (seconds - rise) / (total - rise);
    const double swing = (rampPeak - 1) * std::exp(-4 * x) * std::cos(3 * M_PI * x) * (1 - x);
    return target * (1 + swing);
}

}  // namespace

int main(int argc, char **argv) {
    double weight = 12.34;
    const char *weightText = "12.34";
    bool kilograms = true;
    int decimals = -1;
    double rate = 10;
    bool ramp = false;
    double rampSeconds = 6;
    bool blankSign = false;
    double baud = 0;
    double noise = 0;
    bool overload = false;

    enum {
        Weight = 1,
        Unit,
        Decimals,
        Rate,
        Ramp,
        RampSeconds,
        BlankSign,
        Baud,
        Noise,
        Overload,
        Help
    };
    static const option options[] = {
        {"weight", required_argument, nullptr, Weight},
        {"unit", required_argument, nullptr, Unit},
        {"decimals", required_argument, nullptr, Decimals},
        {"rate", required_argument, nullptr, Rate},
        {"ramp", no_argument, nullptr, Ramp},
        {"ramp-seconds", required_argument, nullptr, RampSeconds},
        {"blank-sign", no_argument, nullptr, BlankSign},
        {"baud", required_argument, nullptr, Baud},
        {"noise", required_argument, nullptr, Noise},
        {"overload", no_argument, nullptr, Overload},
        {"help", no_argument, nullptr, Help},
        {nullptr, 0, nullptr, 0},
    };
    for (int c; (c = getopt_long(argc, argv, "", options, nullptr)) != -1;) {
        double number = 0;
        switch (c) {
            case Weight:
                if (!parseDouble(optarg, &weight)) {
                    std::fprintf(stderr, "scale-sim: bad --weight %s\n", optarg);
                    return 2;
                }
                weightText = optarg;
                break;
            case Unit:
                if (std::strcmp(optarg, "kg") == 0) {
                    kilograms = true;
                } else if (std::strcmp(optarg, "t") == 0) {
                    kilograms = false;
                } else {
                    std::fprintf(stderr, "scale-sim: --unit is kg or t\n");
                    return 2;
                }
                break;
            case Decimals:
                if (!parseDouble(optarg, &number) || number < 0 || number > 5 ||
                    number != std::floor(number)) {
                    std::fprintf(stderr, "scale-sim: --decimals is 0 to 5\n");
                    return 2;
                }
                decimals = static_cast<int>(number);
                break;
            case Rate:
                if (!parseDouble(optarg, &rate) || rate <= 0 || rate > 1000) {
                    std::fprintf(stderr, "scale-sim: --rate is above 0 and at most 1000\n");
                    return 2;
                }
                break;
            case Ramp:
                ramp = true;
                break;
            case RampSeconds:
                if (!parseDouble(optarg, &rampSeconds) || rampSeconds <= 0) {
                    std::fprintf(stderr, "scale-sim: --ramp-seconds must be above 0\n");
                    return 2;
                }
                break;
            case BlankSign:
                blankSign = true;
                break;
            case Baud:
                if (!parseDouble(optarg, &baud) || baud < 50 || baud > 4000000) {
                    std::fprintf(stderr, "scale-sim: --baud is 50 to 4000000\n");
                    return 2;
                }
                break;
            case Noise:
                if (!parseDouble(optarg, &noise) || noise < 0 || noise > 1) {
                    std::fprintf(stderr, "scale-sim: --noise is a fraction from 0 to 1\n");
                    return 2;
                }
                break;
            case Overload:
                overload = true;
                break;
            case Help:
                usage(stdout);
                return 0;
            default:
                usage(stderr);
                return 2;
        }
    }
    if (optind < argc) {
        usage(stderr);
        return 2;
    }
    if (decimals < 0)
        decimals = kilograms ? 0 : 3;
    const double unitFactor = kilograms ? 1000 : 1;
    char bytes[16];
    // The ramp overshoots by a few per cent: that must fit too.
    const double peak = ramp ? rampPeak : 1;
    if (!body(weight * unitFactor * peak, decimals, blankSign, bytes)) {
        const int shown = decimals + (kilograms ? 3 : 0);
        std::fprintf(stderr,
                     "scale-sim: --weight %s is out of range: six digits with %d decimals in %s "
                     "carry at most %.*f t",
                     weightText, decimals, kilograms ? "kg" : "t", shown,
                     heaviestTonnes(unitFactor, decimals, 1));
        if (ramp)
            std::fprintf(stderr, ", and %.*f t with --ramp, which overshoots by %.0f%%", shown,
                         heaviestTonnes(unitFactor, decimals, peak), (rampPeak - 1) * 100);
        std::fprintf(stderr, "\n");
        return 2;
    }

    int master = -1;
    int slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
        std::perror("scale-sim: openpty");
        return 1;
    }
    // A full terminal queue (nobody reading) drops frames instead of stalling the sender.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    struct sigaction pause {};
    pause.sa_handler = onPauseSignal;
    sigemptyset(&pause.sa_mask);
    sigaction(SIGUSR1, &pause, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::printf("%s\n", ttyname(slave));
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto period = std::chrono::duration<double>(1.0 / rate);
    // Ten bits a byte: start bit, eight data bits, stop bit.
    const auto byteTime = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(baud > 0 ? 10.0 / baud : 0));
    std::mt19937 random(std::random_device{}());
    std::uniform_real_distribution<double> chance(0, 1);
    std::uniform_int_distribution<int> bit(0, 7);
    auto next = start;
    std::sig_atomic_t togglesSeen = 0;
    bool sending = true;
    while (!stopRequested) {
        if (pauseToggles != togglesSeen) {
            togglesSeen = pauseToggles;
            sending = togglesSeen % 2 == 0;
            std::fprintf(stderr, "scale-sim: %s\n", sending ? "sending" : "paused");
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double load = ramp ? rampLoad(weight, seconds, rampSeconds) : weight;
        if (overload)
            std::memcpy(bytes, overloadBody, sizeof overloadBody);
        if (sending && (overload || body(load * unitFactor, decimals, blankSign, bytes))) {
            std::string f = frame(bytes);
            for (char &c : f)
                if (noise > 0 && chance(random) < noise)
                    c = char(c ^ (1 << bit(random)));
            if (byteTime.count() == 0) {
                const ssize_t written = write(master, f.data(), f.size());
                (void)written;  // a full queue or a partial write only loses this frame
            } else {
                auto due = Clock::now();
                for (std::size_t i = 0; i < f.size() && !stopRequested; ++i) {
                    const ssize_t written = write(master, &f[i], 1);
                    (void)written;
                    due += byteTime;
                    std::this_thread::sleep_until(due);
                }
            }
        }
        next += std::chrono::duration_cast<Clock::duration>(period);
        // Short naps so that a stop signal is seen quickly at any rate.
        while (!stopRequested && Clock::now() < next)
            std::this_thread::sleep_for(
                std::min<Clock::duration>(next - Clock::now(), std::chrono::milliseconds(50)));
    }
    close(slave);
    close(master);
    return 0;
}
