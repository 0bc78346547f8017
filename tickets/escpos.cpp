/*
 * Turns the lines of a ticket into one printer byte string and delivers such a string over a
 * device file, a TCP connection or the lp program. Building and sending are separate: escpos_bytes
 * wraps each line while it is still UTF-8, encodes the pieces and adds the commands, and send only
 * passes finished bytes on. Nothing is kept between calls; descriptors, sockets and converters
 * live within one call. An unknown charset surfaces as an exception while building, whereas
 * delivery failures come back as text for the operator, with an empty string meaning success.
 */
#include "tickets/escpos.h"

#include <fcntl.h>
#include <iconv.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "codec/cp1251.h"

namespace tickets {

namespace {

// The nearest plain characters of a few that code pages lack.
const char* look_alike(std::string_view ch) {
    static const std::pair<std::string_view, const char*> table[] = {
        {"×", "x"},  {"–", "-"},   {"—", "-"},      {"−", "-"},    {"«", "\""},
        {"»", "\""}, {"„", "\""},  {"“", "\""},     {"”", "\""},   {"‘", "'"},
        {"’", "'"},  {"…", "..."}, {"\u00a0", " "}, {"₽", "р."},
    };
    for (const auto& [from, to] : table) {
        if (from == ch) return to;
    }
    return nullptr;
}

// Owns one iconv descriptor, closed in the destructor; copying is deleted because two owners would
// close it twice.
class Converter {
public:
    explicit Converter(const std::string& charset) : cd_(iconv_open(charset.c_str(), "UTF-8")) {
        // iconv_open reports failure as -1, not null. Throwing here means the destructor never
        // runs, so iconv_close is not given the invalid descriptor.
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::invalid_argument("unknown charset " + charset);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // One character's bytes in the charset; false when it has none.
    bool put(std::string_view ch, std::string& out) {
        char buffer[8];
        char* in = const_cast<char*>(ch.data());
        std::size_t in_left = ch.size();
        char* o = buffer;
        std::size_t o_left = sizeof buffer;
        // Puts the descriptor back in its initial state, so a character that failed before cannot
        // affect this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &in, &in_left, &o, &o_left) == static_cast<std::size_t>(-1)) return false;
        // Appended only after success: a failed character leaves out untouched, and encode can
        // then try a substitute in its place.
        out.append(buffer, static_cast<std::size_t>(o - buffer));
        return true;
    }

private:
    iconv_t cd_;
};

// The characters of a UTF-8 text, each as its sequence; a malformed byte
// counts as one character.
std::vector<std::string_view> characters(std::string_view s) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = codec::utf8_sequence_length(s, i);
        // A length of 0 would leave i where it is and the loop would never end.
        if (n == 0) n = 1;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

std::string errno_text(int e) {
    switch (e) {
        case ENOENT:
            return "нет такого устройства";
        case EACCES:
        case EPERM:
            return "нет доступа";
        case ENOSPC:
            return "устройство не принимает данные (нет места)";
        case EIO:
            return "ошибка ввода-вывода";
        case ENXIO:
        case ENODEV:
            return "принтер выключен или отключён";
        case EBUSY:
            return "устройство занято";
        case ECONNREFUSED:
            return "соединение отвергнуто";
        case ETIMEDOUT:
            return "принтер не отвечает";
        case EHOSTUNREACH:
        case ENETUNREACH:
            return "адрес недоступен";
        case EPIPE:
        case ECONNRESET:
            return "принтер оборвал соединение";
        default:
            return std::strerror(e);
    }
}

// Writes everything to the descriptor; 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes, bool socket) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a connection closed by the printer into EPIPE; without it SIGPIPE
        // could end the whole program.
        const ssize_t n = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                 : ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // No progress and no errno: reported as an I/O error instead of looping forever.
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

std::string send_device(const std::string& path, std::string_view bytes) {
    // Without O_CREAT a mistyped path fails with ENOENT instead of creating a file. O_NOCTTY keeps
    // a serial port from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno_text(errno);
    int e = write_all(fd, bytes, false);
    // Some drivers report a failed write only at close, so that counts too, but an earlier write
    // error takes precedence.
    if (::close(fd) != 0 && e == 0 && errno != EINTR) e = errno;
    return e == 0 ? "" : errno_text(e);
}

constexpr int tcp_timeout_ms = 4000;

std::string send_tcp(const std::string& address, std::string_view bytes) {
    std::string host = address, port = "9100";
    const std::size_t colon = address.rfind(':');
    // Only a single colon separates a port: "printer:9101" gives host "printer" and port 9101.
    // With several colons, as in a bare IPv6 address, the whole text is the host and the port
    // stays 9100.
    if (colon != std::string::npos && address.find(':') == colon) {
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
    }
    if (host.empty()) return "адрес не задан";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // getaddrinfo returns codes of its own, not errno values, hence gai_strerror rather than
    // errno_text.
    if (const int r = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); r != 0)
        return std::string("адрес не найден (") + gai_strerror(r) + ")";
    int last = ECONNREFUSED;
    std::string reason;
    // Addresses are tried in order until one takes all the bytes; otherwise the last failure is
    // reported. The connection limit applies to each address, so two silent ones take about 8
    // seconds.
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            last = errno;
            continue;
        }
        int e = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            e = errno;
            // The socket is non-blocking so that connect returns at once and poll can bound the
            // wait.
            if (e == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                const int r = ::poll(&p, 1, tcp_timeout_ms);
                if (r == 0) {
                    e = ETIMEDOUT;
                } else {
                    socklen_t len = sizeof e;
                    // Writability only says that the attempt has ended; SO_ERROR tells how, and
                    // sets e to 0 if the connection was made.
                    if (r < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0) e = errno;
                }
            }
        }
        if (e == 0) {
            // Blocking from here on, with a limit on each write.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            // Whole seconds only: 4000 ms gives 4, but a constant below 1000 would give 0, which
            // means no limit at all.
            timeval tv{tcp_timeout_ms / 1000, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            e = write_all(fd, bytes, true);
            // On a blocking socket these mean that the send limit ran out.
            if (e == EAGAIN || e == EWOULDBLOCK) e = ETIMEDOUT;
            if (e == 0) ::shutdown(fd, SHUT_WR);
        }
        ::close(fd);
        if (e == 0) {
            freeaddrinfo(found);
            return "";
        }
        last = e;
    }
    freeaddrinfo(found);
    return errno_text(last);
}

std::string send_queue(const std::string& queue, std::string_view bytes) {
    if (queue.empty()) return "очередь не задана";
    QProcess lp;
    lp.start("lp", {"-d", QString::fromStdString(queue), "-o", "raw", "-t", "molvaran"});
    if (!lp.waitForStarted(tcp_timeout_ms)) return "не запускается lp (пакет cups-client)";
    lp.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // End of input tells lp that the job is complete; it would otherwise keep waiting for more.
    lp.closeWriteChannel();
    if (!lp.waitForFinished(3 * tcp_timeout_ms)) {
        lp.kill();
        // Collects the killed process before the QProcess is destroyed.
        lp.waitForFinished();
        return "lp не ответил";
    }
    if (lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0) {
        const QString err = QString::fromLocal8Bit(lp.readAllStandardError()).trimmed();
        return err.isEmpty() ? "lp не принял задание" : err.toStdString();
    }
    return "";
}

}  // namespace

int columns_for_paper(int millimetres) { return millimetres == 80 ? 48 : 32; }

std::string encode(std::string_view utf8, const std::string& charset, bool* lossless) {
    Converter conv(charset);
    std::string out;
    out.reserve(utf8.size());
    bool all = true;
    for (std::string_view ch : characters(utf8)) {
        if (conv.put(ch, out)) continue;
        // Consulted only after the charset itself failed, so a code page that has "«" keeps it.
        if (const char* alike = look_alike(ch)) {
            // The look-alikes are themselves ASCII, or Cyrillic.
            if (!conv.put(alike, out)) {
                for (std::string_view c : characters(alike)) {
                    if (!conv.put(c, out)) out += '?';
                }
            }
            continue;
        }
        out += '?';
        all = false;
    }
    if (lossless) *lossless = all;
    return out;
}

std::vector<std::string> wrap(std::string_view utf8, int columns) {
    if (columns < 1) columns = 1;
    const auto width = static_cast<std::size_t>(columns);
    std::vector<std::string> lines;
    std::vector<std::string_view> line;  // the characters of the line so far
    std::vector<std::string_view> word;
    const auto flush_line = [&] {
        while (!line.empty() && line.back() == " ") line.pop_back();
        std::string s;
        for (std::string_view c : line) s += c;
        lines.push_back(std::move(s));
        line.clear();
    };
    const auto put_word = [&] {
        if (word.empty()) return;
        // The 1 is the joining space: at width 32, a line of 20 takes a word of 11 (32) but not
        // one of 12 (33).
        if (!line.empty() && line.size() + 1 + word.size() > width) flush_line();
        if (!line.empty()) line.emplace_back(" ");
        for (std::string_view c : word) {
            // Splits an overlong word: 70 characters at width 32 give lines of 32 and 32, and the
            // remaining 6 stay open for the next word.
            if (line.size() == width) flush_line();
            line.push_back(c);
        }
        word.clear();
    };
    for (std::string_view c : characters(utf8)) {
        if (c == " " || c == "\t" || c == "\n") {
            put_word();
            if (c == "\n") flush_line();
        } else {
            word.push_back(c);
        }
    }
    put_word();
    // Empty text still gives one empty line, so an empty ticket line prints as a blank one. A
    // final newline adds no extra line.
    if (!line.empty() || lines.empty()) flush_line();
    return lines;
}

std::string escpos_bytes(const Ticket& ticket, const EscPosFormat& format) {
    std::string out = "\x1b@";  // initialise
    out += "\x1bt";
    out += static_cast<char>(format.code_page & 0xFF);
    for (const Line& line : ticket.lines) {
        int columns = format.columns;
        char size = 0x00;
        bool bold = false;
        switch (line.style) {
            case Style::heading:
                size = 0x01;  // double height
                bold = true;
                break;
            case Style::large:
                size = 0x11;  // double width and height
                bold = true;
                // Double-width characters take two columns: 32 becomes 16, 48 becomes 24.
                columns /= 2;
                break;
            case Style::bold:
                bold = true;
                break;
            case Style::text:
                break;
        }
        // Size and bold are set for every line, so no style carries over from the line before.
        out += "\x1d!";
        out += size;
        out += "\x1b\x45";
        out += bold ? '\x01' : '\x00';
        for (const std::string& part : wrap(line.text, columns)) {
            out += encode(part, format.charset);
            out += '\n';
        }
    }
    out += "\x1d!";
    // Zero bytes are appended as single characters, because a string literal would end at the zero
    // and lose it.
    out += '\x00';
    out += "\x1b\x45";
    out += '\x00';
    out += "\x1b\x64\x04";  // feed past the cutter
    out += "\x1dV\x42";     // feed to the cut and cut
    out += '\x00';
    return out;
}

std::string send(const EscPosTarget& target, std::string_view bytes) {
    switch (target.via) {
        case Via::device:
            if (target.address.empty()) return "устройство не задано";
            return send_device(target.address, bytes);
        case Via::tcp:
            return send_tcp(target.address, bytes);
        case Via::queue:
            return send_queue(target.address, bytes);
    }
    // Reached only if via holds a value outside the enumeration.
    return "неизвестный способ связи";
}

}  // namespace tickets
