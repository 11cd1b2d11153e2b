// scale-sim: a weighbridge indicator on a pseudo-terminal, for trying the scale link by hand.
//
// Prints the terminal's device path, then sends weight frames unasked until SIGINT or SIGTERM:
//   0x02, sign, six digits, decimal places, XOR of sign..decimals as two hex characters, 0x03.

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
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

void usage(std::FILE *out) {
    std::fputs(
        "Usage: scale-sim [options]\n"
        "Makes a pseudo-terminal, prints its device path on the first line of stdout and sends\n"
        "weight frames to it until interrupted (SIGINT or SIGTERM).\n"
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
        "  --help            this text\n",
        out);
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
        return target * 1.04 * x * x * (3 - 2 * x);
    }
    const double x = (seconds - rise) / (total - rise);
    const double swing = 0.04 * std::exp(-4 * x) * std::cos(3 * M_PI * x) * (1 - x);
    return target * (1 + swing);
}

}  // namespace

int main(int argc, char **argv) {
    double weight = 12.34;
    bool kilograms = true;
    int decimals = -1;
    double rate = 10;
    bool ramp = false;
    double rampSeconds = 6;
    bool blankSign = false;

    enum { Weight = 1, Unit, Decimals, Rate, Ramp, RampSeconds, BlankSign, Help };
    static const option options[] = {
        {"weight", required_argument, nullptr, Weight},
        {"unit", required_argument, nullptr, Unit},
        {"decimals", required_argument, nullptr, Decimals},
        {"rate", required_argument, nullptr, Rate},
        {"ramp", no_argument, nullptr, Ramp},
        {"ramp-seconds", required_argument, nullptr, RampSeconds},
        {"blank-sign", no_argument, nullptr, BlankSign},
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
    if (!body(weight * unitFactor * (ramp ? 1.05 : 1), decimals, blankSign, bytes)) {
        std::fprintf(stderr, "scale-sim: %g %s does not fit six digits with %d decimals\n",
                     weight * unitFactor, kilograms ? "kg" : "t", decimals);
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
    std::signal(SIGPIPE, SIG_IGN);

    std::printf("%s\n", ttyname(slave));
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto period = std::chrono::duration<double>(1.0 / rate);
    auto next = start;
    while (!stopRequested) {
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double load = ramp ? rampLoad(weight, seconds, rampSeconds) : weight;
        if (body(load * unitFactor, decimals, blankSign, bytes)) {
            const std::string f = frame(bytes);
            const ssize_t written = write(master, f.data(), f.size());
            (void)written;  // a full queue or a partial write only loses this frame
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
