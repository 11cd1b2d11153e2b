// scale-sim: a weighbridge indicator on a pseudo-terminal, for trying the scale link by hand.
//
// Prints the terminal's device path, then sends weight frames unasked until SIGINT or SIGTERM,
// in one of the formats the model codes name (--format):
//   1  0x02, sign, six digits, decimal places, XOR of sign..decimals as two hex characters, 0x03
//   2  '=', seven display characters least significant first, the sign ('0' or '-')
//   3  '=', the sign ('0' or '-'), seven display characters most significant first
//   4  0x02, status bytes A B C, six characters of weight, six of tare (not in the short form),
//      0x0D, the check byte (-sum) & 0x7F (unless left out)
//   5  text lines "ST,GS,+0012.340kg" CR LF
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

// The signal handlers only touch these two flags; the loops in main poll them between bytes and
// naps. volatile sig_atomic_t is what a handler may portably write and the interrupted code read
// back.
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t pauseToggles = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

void onPauseSignal(int) {
    // Counts signals instead of flipping a bool, so that main can compare the count with the one
    // it last saw and take the state from its parity.
    pauseToggles = pauseToggles + 1;
}

// The ramp's highest load, as a share of the final weight.
constexpr double rampPeak = 1.04;
// What an indicator of format 1 sends when the load is beyond its range.
constexpr char overloadBody[] = "+OL    0";

// The caller picks the stream: --help goes to stdout with exit status 0, a bad command line to
// stderr with status 2.
void usage(std::FILE *out) {
    std::fputs(
        "Usage: scale-sim [options]\n"
        "Makes a pseudo-terminal, prints its device path on the first line of stdout and sends\n"
        "weight frames to it until interrupted (SIGINT or SIGTERM). SIGUSR1 stops sending and\n"
        "resumes it, so that the link goes stale and comes back.\n"
        "\n"
        "  --format N        the indicator's format, model code 1 to 5 (default 1):\n"
        "                    1 0x02 frame with XOR check; 2 '=' frame, digits reversed;\n"
        "                    3 '=' frame, normal order; 4 status-byte frame; 5 text lines\n"
        "  --weight T        load on the scale in tonnes (default 12.34; may be negative)\n"
        "  --unit U          unit the indicator sends in: kg or t (default kg: 12.34 t goes out\n"
        "                    as 12340), and with formats 4 and 5 also lb or g, which the\n"
        "                    program refuses; set tongxun.单位 to 公斤 for kg, 吨 for t\n"
        "  --decimals D      decimal places in the frame, 0 to 5 (default 0 for kg, 3 for t);\n"
        "                    format 4 also -1 or -2: one or two dummy zeros\n"
        "  --short           format 4: the short form, without the tare\n"
        "  --no-check        format 4: no check byte after 0x0D\n"
        "  --tare T          format 4: the tare in tonnes in the long form (default 0)\n"
        "  --net             formats 4 and 5: the indicator shows a net weight\n"
        "  --motion          formats 4 and 5: say the load moves, whatever it does (with --ramp\n"
        "                    they say so until the ramp settles)\n"
        "  --no-unit         format 5: lines without the unit\n"
        "  --no-gross-net    format 5: lines without the GS/NT field\n"
        "  --rate HZ         frames per second (default 10)\n"
        "  --ramp            start at zero, drive the weight up and settle on --weight, as a\n"
        "                    truck rolling on\n"
        "  --ramp-seconds S  how long the ramp takes to settle (default 6)\n"
        "  --blank-sign      formats 1 and 5: a blank instead of '+' for weights not below zero\n"
        "  --baud N          write the bytes at the pace of a line of N baud (10 bits a byte),\n"
        "                    so that a frame may be split across reads (default: at once)\n"
        "  --noise P         flip one bit in that fraction of the bytes, 0 to 1 (default 0)\n"
        "  --overload        send the indicator's overload frame instead of a weight (format 5:\n"
        "                    OL lines; not in formats 2 and 3)\n"
        "  --underload       format 5: UL lines; format 4: under range\n"
        "  --help            this text\n",
        out);
}

// What the indicator sends and how.
struct Format {
    // These initial values are the command line's defaults. main overwrites them option by option
    // and checks combinations only after the last one, because --format may come after an option
    // that depends on it.
    int code = 1;
    double unitFactor = 1000;  // the indicator's unit per tonne
    const char *unitName = "kg";
    // Scales the value by a power of ten: in kg, 12.34 t is 12340 with 0 decimals but 1234 with
    // -1, the last zero being left to the reader.
    int decimals = 0;  // below zero: dummy zeros (format 4)
    bool blankSign = false;
    bool shortForm = false;
    bool checkByte = true;
    // In tonnes as typed; statusFrame() converts it with units(), so it shares the weight's unit
    // and resolution.
    double tare = 0;
    bool net = false;
    bool alwaysMoving = false;
    bool lineUnit = true;
    bool grossNetField = true;
    bool overload = false;
    bool underload = false;

    // The largest number of units the weight's characters carry.
    long maxUnits() const {
        // Formats 2 and 3 have seven characters, and a decimal point takes one of them, leaving
        // six digits. Format 5 keeps seven digits because line() widens its field for the point.
        // Formats 1 and 4 have six-digit fields and carry the decimal places separately.
        if (code == 5 || ((code == 2 || code == 3) && decimals == 0))
            return 9999999;
        return 999999;
    }
    const char *digitsWord() const { return maxUnits() == 999999 ? "six" : "seven"; }
};

// The heaviest load in tonnes that the frame carries, at its resolution, with the ramp's peak.
double heaviestTonnes(const Format &f, double peak) {
    // The inverse of units(): it starts from the largest count of units and divides back to
    // tonnes. It serves only the range messages in main.
    const double scale = std::pow(10.0, f.decimals);
    const double most = double(f.maxUnits());
    // With the ramp in kg, 999999 / 1.04 is floored to 961537, which peaks at 999998 after
    // rounding and is reported as 961.537 t. The loop holds the candidate to the limit after the
    // same kind of rounding as in units().
    double units = std::floor(most / peak);
    while (units > 0 && std::round(units * peak) > most)
        units -= 1;
    return units / scale / f.unitFactor;
}

bool parseDouble(const char *text, double *out) {
    char *end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    *out = std::strtod(text, &end);
    // The whole text must be a number: "12kg" fails on the rest after the digits, an empty text on
    // end == text, and "inf" or "nan", which strtod accepts, on isfinite. *out has been
    // overwritten even when this is false, so callers must not go on with it.
    return errno == 0 && end != text && *end == '\0' && std::isfinite(*out);
}

// The weight in the indicator's units at its resolution; false when it does not fit.
bool units(const Format &f, double tonnes, long *out) {
    // Works on the magnitude; frame() adds the sign. 12.34 t gives 12340 both in kg with 0
    // decimals and in t with 3.
    const double scaled = std::round(std::fabs(tonnes * f.unitFactor) * std::pow(10.0, f.decimals));
    // Compared as a double before the cast, because a value too large for long must not be
    // converted. On failure *out keeps its old value.
    if (scaled > double(f.maxUnits()))
        return false;
    *out = static_cast<long>(scaled);
    return true;
}

// Digits of `value`, `width` characters with a point before the last `decimals` of them
// (decimals from 1), zero-padded.
std::string pointed(long value, int width, int decimals) {
    char digits[32];
    // The width counts the point, so one digit fewer is printed when a point follows. 12340 with
    // width 7 becomes "012.340" with 3 decimals and "0012340" with none. The width is a minimum: a
    // longer value would lengthen the text, so callers must have passed it through units() first.
    std::snprintf(digits, sizeof digits, "%0*ld", decimals > 0 ? width - 1 : width, value);
    std::string text = digits;
    if (decimals > 0)
        text.insert(text.size() - std::size_t(decimals), ".");
    return text;
}

// Eight bytes from sign to decimal places for a value in the indicator's unit.
std::string body(char sign, long scaled, int decimals) {
    char out[16];
    // 12340 with '+' and 0 decimals gives "+0123400". The last byte is a single digit, which holds
    // because main admits only 0 to 5 decimals for this format.
    std::snprintf(out, sizeof out, "%c%06ld%c", sign, scaled, char('0' + decimals));
    return out;
}

std::string xorFrame(const std::string &bodyBytes) {
    // The check covers the body alone, without the 0x02 and 0x03 around it. For "+0123400" the XOR
    // is 0x1F, sent as the characters '1' and 'F', high half first.
    unsigned check = 0;
    for (const char c : bodyBytes)
        check ^= static_cast<unsigned char>(c);
    static const char hex[] = "0123456789ABCDEF";
    std::string f;
    f += '\x02';
    f += bodyBytes;
    f += hex[(check >> 4) & 0xF];
    f += hex[check & 0xF];
    f += '\x03';
    return f;
}

std::string statusFrame(const Format &f, long weight, bool negative, bool moving) {
    std::string frame = "\x02";
    // Bit 5 set in each status byte, as indicators do: only bits 0 to 4 carry meaning here.
    frame += char(0x20 | (f.decimals + 2));
    // Bit 0 is net, bit 1 negative, bit 2 out of range, bit 3 moving and bit 4 kg. A gross weight
    // in kg at rest gives 0x30, the same weight moving 0x38.
    frame += char(0x20 | (f.net ? 0x01 : 0) | (negative ? 0x02 : 0) |
                  (f.overload || f.underload ? 0x04 : 0) | (moving ? 0x08 : 0) |
                  (std::strcmp(f.unitName, "kg") == 0 ? 0x10 : 0));
    // Zero stands for both kg and lb here; bit 4 of the byte before tells them apart.
    frame += char(0x20 | (std::strcmp(f.unitName, "g") == 0   ? 1
                          : std::strcmp(f.unitName, "t") == 0 ? 2
                                                              : 0));
    char field[16];
    // Padded with blanks, without point or sign, since those are in the status bytes. The
    // six-character field holds because units() caps format 4 at 999999.
    std::snprintf(field, sizeof field, "%6ld", weight);
    frame += field;
    if (!f.shortForm) {
        long tare = 0;
        // The result can be ignored because main has already refused a tare that does not fit.
        units(f, f.tare, &tare);
        std::snprintf(field, sizeof field, "%6ld", tare);
        frame += field;
    }
    frame += '\r';
    if (f.checkByte) {
        // The sum runs from the 0x02 to the 0x0D, so this must come after every other byte is in
        // place. The check byte brings the total to a multiple of 128: 12.34 t in kg with zero
        // tare, gross and at rest, sums to 619, the check is 21, and 619 + 21 = 640.
        unsigned sum = 0;
        for (const char c : frame)
            sum += static_cast<unsigned char>(c);
        frame += char((0u - sum) & 0x7F);
    }
    return frame;
}

std::string line(const Format &f, long weight, bool negative, bool moving) {
    // Only one state fits the field, so overload wins over underload, and either wins over motion.
    std::string text = f.overload ? "OL" : f.underload ? "UL" : moving ? "US" : "ST";
    text += ',';
    if (f.grossNetField)
        text += f.net ? "NT," : "GS,";
    text += negative ? '-' : (f.blankSign ? ' ' : '+');
    // Eight characters with a point or seven without: seven digits either way, as maxUnits()
    // promises for format 5. 12340 in kg without decimals makes "ST,GS,+0012340kg".
    text += pointed(weight, f.decimals > 0 ? 8 : 7, f.decimals);
    if (f.lineUnit)
        text += f.unitName;
    text += "\r\n";
    return text;
}

// One frame of the format for a load in tonnes; empty when the load does not fit.
std::string frame(const Format &f, double tonnes, bool moving) {
    // Taken before the conversion, because this frame carries a fixed text instead of the load. It
    // still gets a valid XOR check.
    if (f.code == 1 && f.overload)
        return xorFrame(overloadBody);
    long weight = 0;
    if (!units(f, tonnes, &weight))
        return {};
    // Tested after rounding so that zero has no minus: -0.0004 t in kg without decimals rounds to
    // 0 and goes out as not negative.
    const bool negative = tonnes < 0 && weight > 0;
    switch (f.code) {
        case 1:
            return xorFrame(body(negative ? '-' : (f.blankSign ? ' ' : '+'), weight, f.decimals));
        case 2: {
            // Point and digits are reversed together, while the sign stays outside and goes last.
            // 12340 makes "=04321000", and with 3 decimals "=043.2100".
            std::string display = pointed(weight, 7, f.decimals);
            std::reverse(display.begin(), display.end());
            return "=" + display + (negative ? '-' : '0');
        }
        case 3:
            return std::string("=") + (negative ? '-' : '0') + pointed(weight, 7, f.decimals);
        case 4:
            // Under range is sent as the out-of-range bit together with the negative bit; overload
            // sets the former without forcing the latter.
            return statusFrame(f, weight, negative || f.underload, moving);
        default:
            return line(f, weight, negative, moving);
    }
}

// The load while a truck rolls on: rises, overshoots a little, swings and settles.
double rampLoad(double target, double seconds, double total) {
    if (seconds >= total)
        return target;
    // The first half of the time is the climb, the second half the swing around the target. At the
    // join both formulas give target * rampPeak, so the load does not jump.
    const double rise = total * 0.5;
    if (seconds < rise) {
        // x * x * (3 - 2 * x) goes from 0 to 1 with zero slope at both ends. For 12.34 t over 6 s,
        // the load is about 6.42 t at 1.5 s and peaks at about 12.83 t at 3 s.
        const double x = seconds / rise;
        return target * rampPeak * x * x * (3 - 2 * x);
    }
    const double x = (seconds - rise) / (total - rise);
    // The cosine swings the load to both sides, the exponential damps it, and the factor 1 - x
    // brings it to exactly zero at the end. The swing is largest at x = 0, so the range check in
    // main at rampPeak covers the whole ramp.
    const double swing = (rampPeak - 1) * std::exp(-4 * x) * std::cos(3 * M_PI * x) * (1 - x);
    return target * (1 + swing);
}

// Returns the exit status, so that main can report and leave in one statement.
int refuse(const char *message) {
    std::fprintf(stderr, "scale-sim: %s\n", message);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    Format f;
    double weight = 12.34;
    // Kept as typed, so that the range message quotes the user's own text.
    const char *weightText = "12.34";
    // The default number of decimals depends on the unit, which may come later on the command
    // line, so it is filled in after parsing.
    bool decimalsGiven = false;
    double rate = 10;
    bool ramp = false;
    double rampSeconds = 6;
    double baud = 0;
    double noise = 0;

    // getopt_long returns these values through the table. They start at 1 and stay well below '?',
    // which it returns for an unknown option or a missing argument and which lands in the default
    // case.
    enum {
        FormatOption = 1,
        Weight,
        Unit,
        Decimals,
        Rate,
        Ramp,
        RampSeconds,
        BlankSign,
        Baud,
        Noise,
        Overload,
        Underload,
        Short,
        NoCheck,
        Tare,
        Net,
        Motion,
        NoUnit,
        NoGrossNet,
        Help
    };
    static const option options[] = {
        {"format", required_argument, nullptr, FormatOption},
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
        {"underload", no_argument, nullptr, Underload},
        {"short", no_argument, nullptr, Short},
        {"no-check", no_argument, nullptr, NoCheck},
        {"tare", required_argument, nullptr, Tare},
        {"net", no_argument, nullptr, Net},
        {"motion", no_argument, nullptr, Motion},
        {"no-unit", no_argument, nullptr, NoUnit},
        {"no-gross-net", no_argument, nullptr, NoGrossNet},
        {"help", no_argument, nullptr, Help},
        {nullptr, 0, nullptr, 0},
    };
    // The empty short-option string makes every single-letter option an error.
    for (int c; (c = getopt_long(argc, argv, "", options, nullptr)) != -1;) {
        double number = 0;
        switch (c) {
            case FormatOption:
                // Read as a double and compared with its floor, so that 2.5 is refused instead of
                // being cut to 2.
                if (!parseDouble(optarg, &number) || number < 1 || number > 5 ||
                    number != std::floor(number))
                    return refuse("--format is 1 to 5");
                f.code = static_cast<int>(number);
                break;
            case Weight:
                if (!parseDouble(optarg, &weight)) {
                    std::fprintf(stderr, "scale-sim: bad --weight %s\n", optarg);
                    return 2;
                }
                weightText = optarg;
                break;
            case Unit:
                // Name and factor must change together: units() scales by the factor, while the
                // frames announce the name.
                if (std::strcmp(optarg, "kg") == 0) {
                    f.unitName = "kg";
                    f.unitFactor = 1000;
                } else if (std::strcmp(optarg, "t") == 0) {
                    f.unitName = "t";
                    f.unitFactor = 1;
                } else if (std::strcmp(optarg, "lb") == 0) {
                    f.unitName = "lb";
                    f.unitFactor = 2204.62262185;
                } else if (std::strcmp(optarg, "g") == 0) {
                    f.unitName = "g";
                    f.unitFactor = 1e6;
                } else {
                    return refuse("--unit is kg or t (or lb or g with formats 4 and 5)");
                }
                break;
            case Decimals:
                // Admits the widest range here; negative values are checked against the format
                // once all options are known.
                if (!parseDouble(optarg, &number) || number < -2 || number > 5 ||
                    number != std::floor(number))
                    return refuse("--decimals is 0 to 5 (-2 to 5 with format 4)");
                f.decimals = static_cast<int>(number);
                decimalsGiven = true;
                break;
            case Rate:
                if (!parseDouble(optarg, &rate) || rate <= 0 || rate > 1000)
                    return refuse("--rate is above 0 and at most 1000");
                break;
            case Ramp:
                ramp = true;
                break;
            case RampSeconds:
                if (!parseDouble(optarg, &rampSeconds) || rampSeconds <= 0)
                    return refuse("--ramp-seconds must be above 0");
                break;
            case BlankSign:
                f.blankSign = true;
                break;
            case Baud:
                if (!parseDouble(optarg, &baud) || baud < 50 || baud > 4000000)
                    return refuse("--baud is 50 to 4000000");
                break;
            case Noise:
                if (!parseDouble(optarg, &noise) || noise < 0 || noise > 1)
                    return refuse("--noise is a fraction from 0 to 1");
                break;
            case Overload:
                f.overload = true;
                break;
            case Underload:
                f.underload = true;
                break;
            case Short:
                f.shortForm = true;
                break;
            case NoCheck:
                f.checkByte = false;
                break;
            case Tare:
                if (!parseDouble(optarg, &f.tare) || f.tare < 0)
                    return refuse("--tare is a load in tonnes, not below 0");
                break;
            case Net:
                f.net = true;
                break;
            case Motion:
                f.alwaysMoving = true;
                break;
            case NoUnit:
                f.lineUnit = false;
                break;
            case NoGrossNet:
                f.grossNetField = false;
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
    const bool textUnits = std::strcmp(f.unitName, "kg") == 0 || std::strcmp(f.unitName, "t") == 0;
    if (!textUnits && f.code != 4 && f.code != 5)
        return refuse("--unit lb and g are for formats 4 and 5");
    if (f.decimals < 0 && f.code != 4)
        return refuse("--decimals is 0 to 5 (-2 to 5 with format 4)");
    if ((f.overload || f.underload) && (f.code == 2 || f.code == 3))
        return refuse("formats 2 and 3 have no overload frame");
    if (f.underload && f.code == 1)
        return refuse("--underload is for formats 4 and 5");
    // Three decimals in tonnes give the same digits as whole kilograms, so 12.34 t is 12340 units
    // with either default.
    if (!decimalsGiven)
        f.decimals = std::strcmp(f.unitName, "t") == 0 ? 3 : 0;
    // The ramp overshoots by a few per cent: that must fit too.
    const double peak = ramp ? rampPeak : 1;
    // Decimal places needed to print tonnes at the frame's resolution: kg with 0 decimals gives 0
    // + 3 = 3. The floor of 0 matters for t with dummy zeros, because printf treats a negative
    // precision as if none were given.
    const int shown =
        std::max(0, f.decimals + static_cast<int>(std::ceil(std::log10(f.unitFactor))));
    long fits = 0;
    // Only the verdict counts; the converted value is not used. In format 1 in kg, 980 t fits by
    // itself but is refused with --ramp, whose peak of 1019.2 t needs seven digits.
    if (!units(f, weight * peak, &fits)) {
        std::fprintf(stderr,
                     "scale-sim: --weight %s is out of range: %s digits with %d decimals in %s "
                     "carry at most %.*f t",
                     weightText, f.digitsWord(), f.decimals, f.unitName, shown,
                     heaviestTonnes(f, 1));
        if (ramp)
            std::fprintf(stderr, ", and %.*f t with --ramp, which overshoots by %.0f%%", shown,
                         heaviestTonnes(f, peak), (rampPeak - 1) * 100);
        std::fprintf(stderr, "\n");
        return 2;
    }
    if (!units(f, f.tare, &fits)) {
        std::fprintf(stderr, "scale-sim: --tare is out of range: at most %.*f t\n", shown,
                     heaviestTonnes(f, 1));
        return 2;
    }

    int master = -1;
    int slave = -1;
    termios raw{};
    // Raw mode keeps the terminal from altering the frames: an ordinary terminal would turn 0x0D
    // into a newline, take 0x03 as Ctrl-C and echo input back to the master.
    cfmakeraw(&raw);
    // This process holds the slave end open too until it exits, so the terminal does not lose its
    // last user when a reader closes it.
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
        std::perror("scale-sim: openpty");
        return 1;
    }
    // A full terminal queue (nobody reading) drops frames instead of stalling the sender.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    // The struct keyword is needed because sigaction is also the name of a function. The handlers
    // go in before the path is printed, so that a script may signal as soon as it has read the
    // path; an unhandled SIGUSR1 would end the process.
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
    // Stdout is fully buffered when it is a pipe, so without the flush a script waiting for the
    // path would not get it while the program runs.
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    // A steady clock, so that setting the system time disturbs neither the ramp nor the frame
    // rate.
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
            // An even count means sending. Two signals caught between two polls cancel out,
            // leaving the state as it was.
            sending = togglesSeen % 2 == 0;
            std::fprintf(stderr, "scale-sim: %s\n", sending ? "sending" : "paused");
        }
        // Time runs from the start of the program, so a ramp goes on during a pause and sending
        // resumes further along it.
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double load = ramp ? rampLoad(weight, seconds, rampSeconds) : weight;
        const bool moving = f.alwaysMoving || (ramp && seconds < rampSeconds);
        std::string bytes = sending ? frame(f, load, moving) : std::string();
        if (!bytes.empty()) {
            // Applied after the frame is complete, check included, so that the reader sees damage
            // the check does not account for. At most one bit a byte flips, and framing bytes can
            // be hit too.
            for (char &c : bytes)
                if (noise > 0 && chance(random) < noise)
                    c = char(c ^ (1 << bit(random)));
            // Zero only without --baud: even at the highest rate allowed, a byte takes 2.5
            // microseconds.
            if (byteTime.count() == 0) {
                const ssize_t written = write(master, bytes.data(), bytes.size());
                (void)written;  // a full queue or a partial write only loses this frame
            } else {
                // Each byte's time is added to the previous due time, not to the moment of waking,
                // so late wake-ups do not add up. At 9600 baud a byte takes about 1.04 ms and the
                // 12 bytes of format 1 about 12.5 ms.
                auto due = Clock::now();
                for (std::size_t i = 0; i < bytes.size() && !stopRequested; ++i) {
                    const ssize_t written = write(master, &bytes[i], 1);
                    (void)written;
                    due += byteTime;
                    std::this_thread::sleep_until(due);
                }
            }
        }
        // Counted from the last due time, which keeps the average rate exact. When a frame takes
        // longer to write than the period, such as 12 bytes at 300 baud (400 ms) against 100 ms,
        // next is already past and the following frame starts without a nap.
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
