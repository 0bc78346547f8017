// ESC/POS tickets: the bytes decoded back, through a device file and a TCP
// printer played here on 127.0.0.1, and the failures of both.
#include "tickets/escpos.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/tickets/escpos_decode.h"
#include "tests/tickets/shop.h"
#include "tickets/print.h"

namespace {

using namespace tickets_test;

// Checks ticket printing from the text encoding up to the delivery to a printer. The first tests
// call encode and wrap on their own; the later ones take orders from small_shop, render them to
// bytes or send them to a plain file and a loopback TCP listener, and pass what arrived through
// read_escpos to check_printout. The last test prints to outputs that cannot work and compares the
// reported failures word for word.
const std::string alphabet = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя№";

TEST(EscPos, CyrillicRoundTripsThroughEachCodePage) {
    for (const char* charset : {"CP866", "CP1251"}) {
        bool lossless = false;
        const std::string bytes = tickets::encode(alphabet, charset, &lossless);
        EXPECT_TRUE(lossless) << charset;
        // The alphabet holds no '?', so one in the bytes would be a character the encoder had
        // replaced.
        EXPECT_EQ(bytes.find('?'), std::string::npos) << charset;
        // Both code pages take one byte per character, so the byte count must equal the number of
        // characters, not the UTF-8 length.
        EXPECT_EQ(bytes.size(), characters(alphabet)) << charset;
        EXPECT_EQ(decode(bytes, charset), alphabet) << charset;
    }
    // CP866 has no "×", dashes or guillemets: their look-alikes are printed.
    bool lossless = false;
    EXPECT_EQ(decode(tickets::encode("Пицца × 2 — «Юг»", "CP866", &lossless), "CP866"),
              "Пицца x 2 - \"Юг\"");
    // A look-alike does not count as a loss; the '?' put in below does.
    EXPECT_TRUE(lossless);
    // The four bytes of the emoji become a single '?', and the stray byte 0xff, which is not valid
    // UTF-8, becomes another.
    EXPECT_EQ(tickets::encode("a😀b\xff", "CP866", &lossless), "a?b?");
    EXPECT_FALSE(lossless);
    EXPECT_THROW(tickets::encode("a", "NO-SUCH-CHARSET"), std::invalid_argument);
}

TEST(EscPos, WrapsBetweenWordsAtTheWidth) {
    struct Case {
        std::string text;
        int columns;
        std::vector<std::string> lines;
    };
    // "Тверская, д." is exactly 12 characters and stays whole at 12 columns. At 8 columns a longer
    // word is broken: "Примечание:" gives 8 characters and then 3. Runs of blanks shrink to one,
    // and an empty text still gives one empty line.
    const Case cases[] = {
        {"", 32, {""}},
        {"Адрес: ул. Тверская, д. 7", 32, {"Адрес: ул. Тверская, д. 7"}},
        {"Адрес: ул. Тверская, д. 7", 12, {"Адрес: ул.", "Тверская, д.", "7"}},
        {"Примечание: домофонвподъезде", 8, {"Примечан", "ие:", "домофонв", "подъезде"}},
        {"  два   пробела  ", 32, {"два пробела"}},
        {"ровно четыре", 12, {"ровно четыре"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tickets::wrap(c.text, c.columns), c.lines) << c.text;
    }
}

// The words of lines, joined by single blanks.
std::string words_of(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) {
        std::istringstream in(l);
        // Splitting on whitespace drops the blanks at line ends, and the separator is added only
        // once something has been gathered, so empty lines leave no trace.
        for (std::string w; in >> w;) all += (all.empty() ? "" : " ") + w;
    }
    return all;
}

// What a ticket should print: its lines' words, with the characters CP866
// lacks as their look-alikes.
std::string expected_words(const tickets::Ticket& t) {
    std::vector<std::string> lines;
    for (const auto& l : t.lines) {
        std::string s = l.text;
        // "×" takes two bytes in UTF-8, hence the 2. Each pass removes one, so searching again
        // from the start comes to an end.
        for (std::size_t k; (k = s.find("×")) != std::string::npos;) s.replace(k, 2, "x");
        lines.push_back(s);
    }
    return words_of(lines);
}

// Compares a decoded ticket with the model it was made from. No text of the model may contain a
// '?', since any '?' in a printed line is taken for a lost character.
void check_printout(const Printout& p, const tickets::Ticket& t, int columns, int code_page) {
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(p.unknown.empty()) << p.unknown.front();
    EXPECT_EQ(p.inits, 1);
    EXPECT_EQ(p.code_pages, std::vector<int>{code_page});
    EXPECT_EQ(p.cuts, 1);
    std::vector<std::string> texts;
    for (const PrintedLine& l : p.lines) {
        EXPECT_LE(printed_width(l), static_cast<std::size_t>(columns)) << l.text;
        EXPECT_EQ(l.text.find('?'), std::string::npos) << l.text;
        texts.push_back(l.text);
    }
    // Comparing words rather than lines leaves the wrapping free. It works as long as no word is
    // longer than the line: a broken word would count as two.
    EXPECT_EQ(words_of(texts), expected_words(t));
    // The heading bold; the price to collect bold in double size.
    ASSERT_FALSE(p.lines.empty());
    EXPECT_TRUE(p.lines.front().bold);
    if (t.kind == tickets::Kind::driver) {
        // 0x11 sets double width and double height together.
        EXPECT_EQ(p.lines.back().size, 0x11);
        EXPECT_TRUE(p.lines.back().bold);
        // 700 is the price of order 0 in small_shop, so driver tickets of other orders do not fit
        // this check. At double width the 13 characters take 26 columns, which still fit on one
        // line of the narrow paper.
        EXPECT_EQ(p.lines.back().text, "К оплате: 700");
    }
}

TEST(EscPos, TicketBytesAtBothWidths) {
    small_shop();
    const auto order = tickets::tickets_of(0);
    ASSERT_TRUE(order);
    for (int mm : {58, 80}) {
        const int columns = tickets::columns_for_paper(mm);
        EXPECT_EQ(columns, mm == 58 ? 32 : 48);
        for (const tickets::Ticket* t : {&order->pizzeria, &order->driver}) {
            const std::string bytes = tickets::escpos_bytes(
                *t, {.columns = columns, .code_page = 17, .charset = "CP866"});
            // Initialise and the code page first, the cut last.
            EXPECT_EQ(bytes.substr(0, 5), std::string("\x1b@\x1bt\x11"));
            // The explicit length keeps the final zero byte, which a string built from the literal
            // alone would lose.
            EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x1dV\x42\x00", 4));
            // Failures inside check_printout are reported at its own lines; the trace adds the
            // paper width they belong to.
            SCOPED_TRACE(mm);
            check_printout(read_escpos(bytes), *t, columns, 17);
        }
    }
    // Another code page: its number and its encoding.
    const std::string bytes =
        tickets::escpos_bytes(order->driver, {.columns = 32, .code_page = 46, .charset = "CP1251"});
    // The bytes carry only the number of the code page, so the reader has to be told the matching
    // charset.
    check_printout(read_escpos(bytes, "CP1251"), order->driver, 32, 46);
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Splits a stream of tickets after each cut.
std::vector<std::string> split_tickets(const std::string& bytes) {
    std::vector<std::string> out;
    // The length is given because the command ends in a zero byte.
    const std::string cut("\x1dV\x42\x00", 4);
    std::size_t from = 0;
    for (std::size_t k; (k = bytes.find(cut, from)) != std::string::npos; from = k + cut.size())
        out.push_back(bytes.substr(from, k + cut.size() - from));
    // Bytes after the last cut belong to no ticket and fail here. Without any cut, from stays 0
    // and any input that is not empty fails.
    EXPECT_EQ(from, bytes.size());
    return out;
}

// Sets only the columns of the format. The code page and charset keep their defaults, which the
// tests below expect to be 17 and CP866.
tickets::Output escpos_output(tickets::Via via, const std::string& address, int columns = 32) {
    tickets::Output o;
    o.kind = tickets::OutputKind::escpos;
    o.target = {via, address};
    o.format.columns = columns;
    return o;
}

TEST(EscPos, BothTicketsToADeviceFile) {
    small_shop();
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("escpos-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto device = dir / "lp0";
    std::ofstream(device).close();  // the device is there before the program writes to it
    const auto order = tickets::tickets_of(0);
    // Both outputs name the same file, so the second ticket has to follow the first without
    // overwriting it.
    const auto failures = tickets::print_order(*order, escpos_output(tickets::Via::device, device),
                                               escpos_output(tickets::Via::device, device, 48));
    EXPECT_TRUE(failures.empty()) << tickets::failure_text(failures);
    const std::vector<std::string> printed = split_tickets(read_all(device));
    ASSERT_EQ(printed.size(), 2u);
    check_printout(read_escpos(printed[0]), order->pizzeria, 32, 17);
    check_printout(read_escpos(printed[1]), order->driver, 48, 17);
    std::filesystem::remove_all(dir);
}

// A printer on TCP: accepts `jobs` connections on 127.0.0.1 and keeps what
// each one sent.
class TcpPrinter {
public:
    explicit TcpPrinter(int jobs) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so the system picks a free one, and getsockname below reads back
        // which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd_, 4) != 0)
            throw std::runtime_error("no listener");
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started only after listen, so a client may connect as soon as the constructor returns,
        // even if the thread has not reached accept yet. The thread reads fd_ through this, so the
        // object must outlive it.
        received_ = std::async(std::launch::async, [this, jobs] {
            std::vector<std::string> out;
            for (int j = 0; j < jobs; ++j) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) break;
                std::string got;
                char buf[4096];
                // A ticket may arrive in several pieces, so reading goes on until the client
                // closes its end; one connection makes one job.
                for (ssize_t n; (n = ::read(c, buf, sizeof buf)) > 0;)
                    got.append(buf, static_cast<std::size_t>(n));
                ::close(c);
                out.push_back(std::move(got));
            }
            return out;
        });
    }
    ~TcpPrinter() { ::close(fd_); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Waits until the expected connections have come and ended, or an accept has failed. The
    // result is moved out of the future, so call it once per printer.
    std::vector<std::string> jobs() { return received_.get(); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::future<std::vector<std::string>> received_;
};

TEST(EscPos, BothTicketsToATcpPrinter) {
    small_shop();
    // One connection is expected for each ticket, the pizzeria's first.
    TcpPrinter printer(2);
    const auto order = tickets::tickets_of(0);
    const auto failures =
        tickets::print_order(*order, escpos_output(tickets::Via::tcp, printer.address(), 48),
                             escpos_output(tickets::Via::tcp, printer.address()));
    EXPECT_TRUE(failures.empty()) << tickets::failure_text(failures);
    const std::vector<std::string> jobs = printer.jobs();
    ASSERT_EQ(jobs.size(), 2u);
    check_printout(read_escpos(jobs[0]), order->pizzeria, 48, 17);
    check_printout(read_escpos(jobs[1]), order->driver, 32, 17);
}

// A printer that is not there, one that refuses writes, one that is off:
// each failure names the printer and the reason.
TEST(EscPos, FailuresNameThePrinterAndTheReason) {
    small_shop();
    const auto order = tickets::tickets_of(0);
    // A port nobody listens on: taken and given back at once.
    std::string closed;
    {
        // With zero jobs the thread accepts nothing and ends at once. The closing brace frees the
        // port, and connecting to it is then refused.
        TcpPrinter gone(0);
        closed = gone.address();
        gone.jobs();
    }
    struct Case {
        tickets::Output output;
        std::string reason;
    };
    // /dev/full can be opened but fails every write for lack of space, so it tests a failing
    // write, while the nonexistent path tests a failing open.
    const Case cases[] = {
        {escpos_output(tickets::Via::device, "/nonexistent/usb/lp0"), "нет такого устройства"},
        {escpos_output(tickets::Via::device, "/dev/full"),
         "устройство не принимает данные (нет места)"},
        {escpos_output(tickets::Via::tcp, closed), "соединение отвергнуто"},
        {escpos_output(tickets::Via::device, ""), "устройство не задано"},
    };
    for (const Case& c : cases) {
        // With the pizzeria's output switched off, the driver's ticket is the only one that can
        // fail, hence exactly one failure.
        tickets::Output none;
        none.kind = tickets::OutputKind::none;
        const auto failures = tickets::print_order(*order, none, c.output);
        ASSERT_EQ(failures.size(), 1u) << c.reason;
        EXPECT_EQ(failures[0].kind, tickets::Kind::driver);
        EXPECT_EQ(failures[0].printer, tickets::output_name(c.output));
        EXPECT_EQ(failures[0].reason, c.reason);
        EXPECT_EQ(
            tickets::failure_text(failures),
            "Талон для водителя не напечатан: " + tickets::output_name(c.output) + ": " + c.reason);
    }
    // An address given without a port is shown as it stands, with no default port added.
    EXPECT_EQ(tickets::output_name(escpos_output(tickets::Via::tcp, "10.0.0.9")), "tcp 10.0.0.9");
}

}  // namespace
