// The whole click, measured from outside on an X server: a press on 解析
// through XTEST, the request on the local TLS server, the reply read, the
// fields set, and the X damage report after which the file-name field shows
// its new text. The program's window and the reference window (click_probe)
// take turns, session by session, in the same run.
//   bench_click [--wine] PATH/TO/click_probe [sessions] [clicks per session]
//   bench_click PATH/TO/click_probe --long [clicks]
// The second form resolves many times in one program window and prints its
// resident memory and its resources in the X server (X-Resource) after ten
// clicks and after all of them. With --wine the probe is the Windows build's
// click_probe.exe, run under Wine on the same X server.
#include "ChildProcess.h"
#include "Measure.h"
#include "fixtures/TestCertificates.h"
#include "fixtures/TlsServer.h"

#include <xcb/damage.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>


namespace {

using Clock = std::chrono::steady_clock;

// Where the window's parts are, in its client coordinates (96 dpi).
constexpr int kParseButtonX = 575 + 75 / 2;
constexpr int kParseButtonY = 54 + 25 / 2;
constexpr xcb_rectangle_t kFileNameField{83, 57, 486, 20};
// A click is over once the window has repainted nothing for this long (for
// the timing; the long run only needs the clicks to end).
constexpr int kQuietMs = 150;
constexpr int kShortQuietMs = 20;
// A click whose result has not been painted by then has failed.
constexpr auto kResultLimit = std::chrono::seconds(10);

std::string replyFor(int click)
{
    return okReply(R"({"code":"200","msg":"success","name":"2026年度报告-)" + std::to_string(click)
                   + R"(.pdf","size":1048576,"downUrl":"https:\/\/d.example.com\/file\/2b9f0c1e7a?sign=8d1c5e&n=)"
                   + std::to_string(click) + R"("})");
}

bool overlaps(const xcb_rectangle_t& a, const xcb_rectangle_t& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// One probe process with its window on the X server.
class Probe {
public:
    Probe(std::vector<std::string> command, const std::string& kind, std::uint16_t port, const std::string& caFile)
        : process_(with(std::move(command), {kind, std::to_string(port), caFile}))
    {
        const std::string line = process_.readLine(std::chrono::seconds(30));
        unsigned long long id = 0;
        if (std::sscanf(line.c_str(), "ready %llu", &id) != 1)
            throw std::runtime_error(kind + " probe said: " + line);
        window_ = static_cast<xcb_window_t>(id);
    }

    xcb_window_t window() const { return window_; }

    long residentKb() const
    {
        std::ifstream status("/proc/" + std::to_string(process_.pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stol(line.substr(6));
        }
        return -1;
    }

private:
    ChildProcess process_; // ended with the probe
    xcb_window_t window_ = 0;
};

class XServer {
public:
    XServer() : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_))
            throw std::runtime_error("no X server (run under xvfb-run)");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
        if (!damage || !damage->present)
            throw std::runtime_error("the X server has no DAMAGE extension");
        damageNotify_ = damage->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
        free(xcb_res_query_version_reply(connection_, xcb_res_query_version(connection_, 1, 2), nullptr));
    }
    ~XServer() { xcb_disconnect(connection_); }

    // Clicks the parse button of `window` and returns the time until the X
    // server reports the file-name field repainted for the last time: the
    // press may repaint a region that spans the field too (a focus change
    // next to it), the result comes last.
    double clickAndWaitForResult(xcb_window_t window, int quietMs = kQuietMs)
    {
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root_, kParseButtonX, kParseButtonY), nullptr);
        const auto x = at->dst_x;
        const auto y = at->dst_y;
        free(at);
        xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, x, y, 0);
        xcb_flush(connection_);
        settle();

        const xcb_damage_damage_t damage = xcb_generate_id(connection_);
        xcb_damage_create(connection_, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        const auto pressed = Clock::now();
        xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
        xcb_flush(connection_);
        double elapsed = -1;
        const auto giveUp = pressed + kResultLimit;
        pollfd server{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (poll(&server, 1, elapsed < 0 ? 100 : quietMs) > 0 || elapsed < 0) {
            if (xcb_connection_has_error(connection_))
                throw std::runtime_error("lost the X server");
            if (elapsed < 0 && Clock::now() > giveUp)
                throw std::runtime_error("the file-name field was not repainted after a click");
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7f) == damageNotify_
                    && overlaps(reinterpret_cast<xcb_damage_notify_event_t*>(event)->area, kFileNameField))
                    elapsed = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
                free(event);
            }
        }
        xcb_damage_destroy(connection_, damage);
        xcb_flush(connection_);
        return elapsed;
    }

    // The resources the X server holds for the client that owns `window`, by kind.
    std::map<std::string, std::uint32_t> resourcesOf(xcb_window_t window)
    {
        std::map<std::string, std::uint32_t> counts;
        xcb_res_query_client_resources_reply_t* reply = xcb_res_query_client_resources_reply(
            connection_, xcb_res_query_client_resources(connection_, window), nullptr);
        if (!reply)
            return counts;
        xcb_res_type_iterator_t type = xcb_res_query_client_resources_types_iterator(reply);
        for (; type.rem; xcb_res_type_next(&type)) {
            xcb_get_atom_name_reply_t* name = xcb_get_atom_name_reply(
                connection_, xcb_get_atom_name(connection_, type.data->resource_type), nullptr);
            counts[std::string(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name))] = type.data->count;
            free(name);
        }
        free(reply);
        xcb_res_query_client_pixmap_bytes_reply_t* bytes = xcb_res_query_client_pixmap_bytes_reply(
            connection_, xcb_res_query_client_pixmap_bytes(connection_, window), nullptr);
        if (bytes) {
            counts["pixmap KB"] = bytes->bytes / 1024;
            free(bytes);
        }
        return counts;
    }

private:
    // Lets the probe repaint what the pointer's move changed, and drops the
    // events that came with it.
    void settle()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            free(event);
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    std::uint8_t damageNotify_ = 0;
};

struct Figures {
    std::vector<double> first;
    std::vector<double> later;
};

void compareClicks(const std::vector<std::string>& probe, int sessions, int clicks)
{
    const TestCertificates certificates("resolver.test");
    TlsServer server({&certificates.good});
    XServer x;
    std::map<std::string, Figures> figures;
    int served = 0;
    for (int session = 0; session < sessions; ++session) {
        const char* order[2] = {"program", "reference"};
        if (session % 2)
            std::swap(order[0], order[1]);
        for (const char* kind : order) {
            Probe window(probe, kind, server.port(), certificates.caFile);
            for (int click = 0; click < clicks; ++click) {
                server.enqueue(replyFor(++served));
                const double ms = x.clickAndWaitForResult(window.window());
                (click == 0 ? figures[kind].first : figures[kind].later).push_back(ms);
            }
        }
    }
    printHeader();
    printComparison("first click of a window (new connection)", figures["program"].first, figures["reference"].first);
    printComparison("later clicks (connection reused)", figures["program"].later, figures["reference"].later);
}

void printResources(const char* when, const Probe& window, XServer& x)
{
    std::printf("%-26s resident %6ld KB;", when, window.residentKb());
    for (const auto& [kind, count] : x.resourcesOf(window.window()))
        std::printf(" %s %u", kind.c_str(), count);
    std::printf("\n");
}

void clickMany(const std::vector<std::string>& probe, int clicks)
{
    const TestCertificates certificates("resolver.test");
    TlsServer server({&certificates.good});
    XServer x;
    for (const char* kind : {"program", "reference"}) {
        Probe window(probe, kind, server.port(), certificates.caFile);
        std::printf("%s:\n", kind);
        for (int click = 1; click <= clicks; ++click) {
            server.enqueue(replyFor(click));
            x.clickAndWaitForResult(window.window(), kShortQuietMs);
            if (click == 10 || click == clicks)
                printResources(("after " + std::to_string(click) + " clicks").c_str(), window, x);
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::vector<std::string> probe = probeCommand(arguments);
    if (probe.empty()) {
        std::fprintf(stderr,
                     "usage: bench_click [--wine] CLICK_PROBE [sessions [clicks]] | CLICK_PROBE --long [clicks]\n");
        return 2;
    }
    const auto number = [&](std::size_t at, int otherwise) {
        return arguments.size() > at ? std::atoi(arguments[at].c_str()) : otherwise;
    };
    try {
        if (!arguments.empty() && arguments[0] == "--long")
            clickMany(probe, number(1, 1000));
        else
            compareClicks(probe, number(0, 24), number(1, 5));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "bench_click: %s\n", failure.what());
        return 1;
    }
}
